#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QPointer>
#include <QWidget>

class ProgJogTask;
class RegisterForm;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The program jog form. GUI thread.
class ProgramJogWin : public QWidget
{
    Q_OBJECT
public:
    explicit ProgramJogWin(QWidget *parent = nullptr);

    QGroupBox *groupBox_config = nullptr;
    QComboBox *comboBox_proJogMode = nullptr;
    QSpinBox *spinBox_proJogDistance = nullptr;
    QSpinBox *spinBox_proJogSpeed = nullptr;
    QSpinBox *spinBox_proJogAcc = nullptr;
    QSpinBox *spinBox_proJogWaitT = nullptr;
    QSpinBox *spinBox_proJogRunT = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QPushButton *pushButton_pjogOn = nullptr;
    QLabel *label_state_off = nullptr;
    QLabel *label_state_wait = nullptr;
    QLabel *label_state_running = nullptr;
    QLabel *label_state_finished = nullptr;
    QPushButton *pushButton_pjogRun = nullptr;
    QPushButton *pushButton_prjogStop = nullptr;
    QPushButton *pushButton_pjogOff = nullptr;
    QGroupBox *groupBox_graphWidget = nullptr;
};

// One axis of the program jog: writes the six pattern parameters and enables the axis in one
// step, then runs and stops the pattern and shows the task's state, taken from the task's
// cached configuration. The editors show the drive's parameters (read on opening and link-up);
// the write reads what is still missing and sends only values the drive gave or the user chose.
// GUI thread; the click's reads and writes run on the task manager's worker while it serves
// events; the task's state arrives queued from its thread.
class ProgramJogAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    ProgramJogAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~ProgramJogAxisFunc() override;

    QPointer<QWidget> widget() override;
    ProgramJogWin *form() const { return m_win; }
    RegisterForm *paramForm() const { return m_params; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);

private:
    void showState(int state);
    void styleButtons();
    void onEnableClicked();

    QPointer<ProgramJogWin> m_win;
    ProgJogTask *m_task = nullptr;
    RegisterForm *m_params = nullptr; // Pn530, 531, 533-536 of this axis
};
