#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "devicelib/database/S_AlarmText.h"

#include <QList>
#include <QMap>

#include <array>

class BaseMutiAxisWidget;
class LTreeModel;
class QTextEdit;
class RegisterCell;
class RegisterForm;
struct ErrorFuncForm;

// The alarm window's pane of one axis: the alarm the drive reports now, the drive's ten last
// alarms with its values at each, the alarm dictionary and the alarm black box. The window sends
// no periodic request: the monitor task reads the alarm registers, the pane redraws from the
// cells. Names come from the device's alarm table (code 0's entry for unknown codes); codes,
// the dictionary and the black box use the pane's own copy of the table, taken at construction.
// A register the drive database lacks leaves its view empty. GUI thread; the cells' changes
// arrive queued, and the black-box buttons block this thread while the drive answers.
class ErrorAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    static constexpr int HistoryRows = 10;

    ErrorAxisFunc(int axis, ZKTW::IFunction *owner);
    ~ErrorAxisFunc() override;

    QPointer<QWidget> widget() override;
    const ErrorFuncForm *form() const { return m_form; }
    RegisterForm *blackBoxForm() const { return m_blackBox; }
    LTreeModel *currentModel() const { return m_currentModel; }
    LTreeModel *historyModel() const { return m_historyModel; }
    LTreeModel *dictionaryModel() const { return m_dictionaryModel; }
    int currentCode() const { return m_currentCode; }

    void setErroModels(LTreeModel *model, QTextEdit *edit, const S_AlarmText &text);
    void showCurrentAlarm(quint16 code);
    void setHistoryRow(uint code, uint runTime, uint speed, uint busVoltage, uint current, uint inputs, uint outputs,
                       int row);
    void setTheme(const QString &theme);

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_setBlackBox();
    void slot_reflashBlackBoxConfig();
    void slot_regflashBlackBoxData();
    void slot_saveBlackBoxData();
    void slot_commuStateChanged(int commuState) override;

private:
    void initCurrentAndHistory();
    void initDictionary();
    void initBlackBox();
    void onAlarmCodeChanged();
    void onHistoryChanged();
    void showDetails(const QModelIndex &index);
    void showDictionaryEntry(quint16 code);
    S_AlarmDef tableEntry(quint16 code) const;
    QWidget *dialogParent() const;
    // Reads Pn640/Pn641 into the controls (waiting); false when the read failed.
    bool readBlackBoxConfig();

    QPointer<QWidget> m_top; // may go with its dock or the multi-axis widget first
    ErrorFuncForm *m_form;
    int m_currentCode = -1;
    QMap<quint32, S_AlarmDef> m_alarmTable;
    int m_historyRows = HistoryRows;
    LTreeModel *m_currentModel = nullptr;
    LTreeModel *m_historyModel = nullptr;
    LTreeModel *m_dictionaryModel = nullptr;

    RegisterCell *m_status = nullptr;   // Mon 0x51B
    RegisterCell *m_code = nullptr;     // Mon 0x50A
    RegisterCell *m_history[7] = {};    // Mon 0x500, 0x52A, 0x835, 0x83F, 0x849, 0x853, 0x867
    // The seven fields each history row shows, so an unchanged row is not drawn again.
    QMap<int, std::array<uint, 7>> m_shownHistory;
    RegisterCell *m_config = nullptr;   // Pn640
    RegisterCell *m_configCode = nullptr; // Pn641

    // The black-box settings: filled from the drive, only read or edited fields written.
    RegisterForm *m_blackBox = nullptr;
};

// The alarm management window "故障管理" (catalogue id 32): one ErrorAxisFunc pane per axis.
// GUI thread.
class ErrorFuncFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    ErrorFuncFunc(int deviceIndex, QObject *app);
    ~ErrorFuncFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    const QList<ErrorAxisFunc *> &axisFuncs() const { return m_axes; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QList<ErrorAxisFunc *> m_axes;
    BaseMutiAxisWidget *m_widget = nullptr;
};
