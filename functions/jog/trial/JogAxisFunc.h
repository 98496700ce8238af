#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class BaseTaskObj;
class FormFields;
class LightButton;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class RegisterCell;

// The speed jog form. GUI thread.
class JogFuncWin : public QWidget
{
    Q_OBJECT
public:
    explicit JogFuncWin(QWidget *parent = nullptr);

    LightButton *lightButton = nullptr;
    QLabel *label_state = nullptr;
    QPushButton *pushButton_servo_on = nullptr;
    QGroupBox *groupBox_test = nullptr;
    QSpinBox *spinBox_test = nullptr;
    QGroupBox *groupBox_setValue = nullptr;
    QDoubleSpinBox *doubleSpinBox_speed = nullptr;
    QGroupBox *groupBox_6 = nullptr;
    QSpinBox *spinBox_acc_add = nullptr;
    QSpinBox *spinBox_acc_del = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QGroupBox *groupBox_jog = nullptr;
    QPushButton *pushButton_forward = nullptr;
    QPushButton *pushButton_reversal = nullptr;
    QGroupBox *groupBox_contiRun = nullptr;
    QPushButton *pushButton_for = nullptr;
    QPushButton *pushButton_rev = nullptr;
    QPushButton *pushButton_stop = nullptr;
};

// One axis of the speed jog: starts and stops the speed jog task, runs the motor while a
// direction button is held or continuously, and edits the jog speed (Pn304) and the soft-start
// times (Pn305, Pn306). The speed editor shows d decimals (Pn304's definition) and speeds go
// out as value × 10^d. GUI thread; the task's state arrives queued from its channel thread.
class JogAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    JogAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~JogAxisFunc() override;

    QPointer<QWidget> widget() override;
    JogFuncWin *form() const { return m_win; }
    int decimals() const { return m_decimals; }
    FormFields *fields() const { return m_fields; }

signals:
    void signal_jogSwitch_Direction(int axis, bool isPushed, bool ori);
    void signal_setSpeed(int axis, uint32_t speed);

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);
    void slot_jogSpd_Changed();
    void slot_sfsacc_Changed();
    void slot_sfsdec_Changed();

private:
    // Asks the drive for the speed and soft-start times when it is online (no wait).
    void readRegisters();
    void showState(int state);
    void styleButtons();
    void onServoClicked();
    void runContinuously(bool forward);
    void writeSoftStart(int index, int value);
    uint32_t scaledSpeed() const;
    // The speed to send: the user's entry, else the drive's word as read; unread, none.
    std::optional<uint32_t> speedToSend() const;

    QPointer<JogFuncWin> m_win;
    BaseTaskObj *m_task = nullptr;
    FormFields *m_fields = nullptr;
    RegisterCell *m_speedCell = nullptr;
    RegisterCell *m_accCell = nullptr;
    RegisterCell *m_decCell = nullptr;
    int m_decimals = 0;
};
