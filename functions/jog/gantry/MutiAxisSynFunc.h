#pragma once

#include "device/functions/IFunction.h"

#include <QList>
#include <QPointer>

class ProgJogTask;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class RegisterCell;
class RegisterForm;
class TimeDivider;

// The gantry synchronisation page of a two-axis device (axes A and B drive one gantry): the
// gantry monitor items of both axes while monitoring is ticked, the program jog parameters, a
// console that runs the program jog on both axes, and the way to the compensation window. The
// jog axis (which receives parameters and run commands) follows Pn680 of axis A at each start.
// The parameter editors show the jog axis's registers as the drive holds them (read on opening
// and link-up); a start reads what is still missing and writes only read or edited values.
// GUI thread: the start's reads, writes and settling waits and the compensation's read run on
// the task manager's worker while it serves events; task states arrive queued from the channel
// threads or directly from a start or stop; cell changes queued from the node.
class MutiAxisSynFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    MutiAxisSynFunc(int deviceIndex, QObject *app);
    ~MutiAxisSynFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    int jogAxis() const { return m_jogAxis; }
    bool startPending() const { return m_startPending; }
    RegisterForm *paramForm() const { return m_params; }

    // The form's controls, by their form names.
    QPushButton *pushButton_config = nullptr;
    QCheckBox *checkBox_watchSwitch = nullptr;
    QList<QLineEdit *> monitorEditsA; // Un048..Un04E of axis A
    QList<QLineEdit *> monitorEditsB; // the same of axis B
    QGroupBox *groupBox_config = nullptr;
    QComboBox *comboBox_proJogMode = nullptr;
    QSpinBox *spinBox_proJogDistance = nullptr;
    QSpinBox *spinBox_proJogSpeed = nullptr;
    QSpinBox *spinBox_proJogAcc = nullptr;
    QSpinBox *spinBox_proJogWaitT = nullptr;
    QSpinBox *spinBox_proJogRunT = nullptr;
    QLabel *label_state_off = nullptr;
    QLabel *label_state_wait = nullptr;
    QLabel *label_state_running = nullptr;
    QLabel *label_state_finished = nullptr;
    QPushButton *pushButton_pjogOn = nullptr;
    QPushButton *pushButton_pjogOff = nullptr;
    QPushButton *pushButton_pjogRun = nullptr;
    QPushButton *pushButton_prjogStop = nullptr;

signals:
    void signal_readParam(int area, QList<int> axisList, QList<quint32> indexList);

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);
    void on_pushButton_pjogOn_clicked();
    void on_pushButton_pjogOff_clicked();
    void on_pushButton_pjogRun_clicked();
    void on_pushButton_prjogStop_clicked();

private slots:
    void slot_openCompensation();

private:
    struct MonitorGroup
    {
        QList<RegisterCell *> cells;
        int area = 4;
        QList<int> axisList;
        QList<quint32> indexList;
    };

    void setupForm();
    void fillModes();
    void setConsole(int state);
    void styleButtons();
    void bindCell(RegisterCell *cell, QLineEdit *edit);
    static int jogAxisOf(quint32 pn680);
    // Binds the parameter editors to the registers of that axis (once per axis).
    void bindJogAxis(int axis);
    void readGantrySwitch();
    QWidget *mainWindow() const;

    QWidget *m_host = nullptr;
    TimeDivider *m_divider = nullptr;
    MonitorGroup m_groupA;
    MonitorGroup m_groupB;
    ProgJogTask *m_task = nullptr;
    bool m_startPending = false;
    bool m_jogEntered = false; // the jog axis announced its mode since the last start
    int m_jogAxis = 0;
    RegisterForm *m_params = nullptr;        // Pn530, 531, 533-536 of the jog axis
    RegisterCell *m_gantrySwitch = nullptr; // Pn680 of axis A
};
