#pragma once

#include "device/functions/IFunction.h"

#include <QHash>

class IOSettingCell;
class QGroupBox;
class QHBoxLayout;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class RegisterCell;

// The digital IO window's form. Widgets carry the object names below. GUI thread.
struct IOSettingForm
{
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pushButton_read = nullptr;
    QPushButton *pushButton_write = nullptr;
    QGroupBox *groupBox = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QTreeWidget *treeWidget = nullptr;

    void setupUi(QWidget *form);
};

// The digital IO function "数字IO" of a device: the input (Pn590-5AF) and output (Pn5B0-5BF)
// signal registers of axis A as rows with axis, signal and polarity choices, read and written
// as a whole through the batch transfer dialog, and a lamp per terminal following the
// monitored input and output levels (monitor registers 6 and 7). Only registers of the drive
// database below system level get a row. The window sends no reads of its own: the monitor
// task keeps the levels. GUI thread.
class IOSettingFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    IOSettingFunc(int deviceIndex, QObject *app);
    ~IOSettingFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    const IOSettingForm *form() const { return m_form; }
    const QHash<int, IOSettingCell *> &inputRows() const { return m_inputs; }
    const QHash<int, IOSettingCell *> &outputRows() const { return m_outputs; }
    QTreeWidgetItem *inputItem() const { return m_inputItem; }
    QTreeWidgetItem *outputItem() const { return m_outputItem; }

    void initIOTree(QTreeWidget *tree, QTreeWidgetItem *group, QHash<int, IOSettingCell *> &rows, uint firstIndex,
                    uint lastIndex, bool isInput);
    void updateButtonStyle();
    void resetComboStyle();
    // Asks the drive for every row's register when it is online (no wait).
    void readRows();
    static QStringList columnTitles();

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_readSetting();
    void slot_writeSetting();
    void slot_comboxChanged();
    void slot_updateInputState();
    void slot_updateOutputState();

private:
    QWidget *mainWindow() const;
    static void updateLevels(const RegisterCell *levels, const QHash<int, IOSettingCell *> &rows, uint firstIndex);

    IOSettingForm *m_form;
    QPointer<QWidget> m_top; // may go with its dock first
    QTreeWidgetItem *m_inputItem = nullptr;
    QTreeWidgetItem *m_outputItem = nullptr;
    QHash<int, IOSettingCell *> m_inputs;
    QHash<int, IOSettingCell *> m_outputs;
    RegisterCell *m_inputLevels = nullptr;  // monitor register 6
    RegisterCell *m_outputLevels = nullptr; // monitor register 7
    QTimer *m_lampTimer = nullptr;
};
