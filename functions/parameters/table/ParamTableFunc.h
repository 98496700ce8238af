#pragma once

#include "device/functions/IFunction.h"

#include <QList>
#include <QModelIndex>
#include <QPair>
#include <QPoint>
#include <QPointer>

#include <cstdint>

class CommuNode;
class ParamCompareFunc;
class ParamTableWin;
class PnPrmDelegate;
class PnPrmOperatorWin;
class QAction;
class QMenu;
class RegisterCell;
class TaskManager;
class WatchTask;

// The function "参数编辑" of a device: the Pn parameter table of its parameter model, browsed by
// group and filtered by number or name; reads the shown registers, writes the pending edits,
// restores factory values, shows a register's properties and value history, saves and imports
// parameter files and opens the compares. It owns no data: rows, filters and files are the
// device's parameter model's, transfers run through the batch transfer. Made by the device's
// function registry on the first opening of its dock.
// GUI thread; transfers run on their own thread under their modal dialogs.
class ParamTableFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    ParamTableFunc(int deviceIndex, QObject *app);
    ~ParamTableFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    ParamTableWin *window() const { return m_window; }
    PnPrmOperatorWin *writeDialog() const { return m_writeDialog; }
    ParamCompareFunc *compare() const { return m_compare; }
    QList<QAction *> readActions() const { return m_readActions; }
    QList<QAction *> saveActions() const { return m_saveActions; }

signals:
    void signal_readParam(int area, QList<int> axisList, QList<uint32_t> indexList);

public slots:
    void slot_GroupViewClicked(QModelIndex index);
    void ShowContextMenu(QPoint pos);
    void slot_textFilterChanged();
    void slot_readAll();
    void slot_writeOper();
    void slot_writeDefalut();
    void slot_loadFile();
    void slot_saveFile();
    void slot_compare0();
    void slot_compare1();
    void slot_compare2();
    void setOnlyDifVisable(bool isVisable);
    void writeAxisValue(bool isEEPROM);
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    // Writes the pending edits of these cells (see slot_writeOper).
    void writeEdits(const QList<RegisterCell *> &pending);
    void refreshTheme();
    int axisCount() const;
    QWidget *mainWindow() const;
    QPointer<CommuNode> commuNode() const;
    TaskManager *taskManager() const;
    void write(const QList<QPair<RegisterCell *, uint32_t>> &list);
    void read(const QList<RegisterCell *> &cells);
    // The menu of an axis column and what its chosen entry does.
    void showCellMenu(RegisterCell *cell);
    void showProperties(RegisterCell *cell);
    QString folder() const;
    void rememberFolder(const QString &fileName);

    ParamTableWin *m_window = nullptr;
    PnPrmOperatorWin *m_writeDialog = nullptr;
    PnPrmDelegate *m_delegate = nullptr;
    QPointer<WatchTask> m_watchTask;
    ParamCompareFunc *m_compare = nullptr;
    QList<QAction *> m_readActions;
    QList<QAction *> m_saveActions;
};
