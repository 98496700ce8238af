#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class BaseTaskObj;
class FormFields;
class LightButton;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

// One axis of the torque (current) jog: enables the servo through the current jog task, sets
// the current (Pn660) and electrical angle (Pn661) by commands, and runs forward or in reverse
// while a button is held or until stopped. The task's start values come back as results and
// are pushed back like edits, as the drive gave them; a value outside an editor's range is shown
// as it is, marked, and not sent until the user edits it. GUI thread; the task's state arrives queued from its thread.
class CJogAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    CJogAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~CJogAxisFunc() override;

    QPointer<QWidget> widget() override;
    bool servoEnabled() const { return m_servoEnabled; }
    FormFields *fields() const { return m_fields; }
    // The current editor's own range (the trial run's test digit); a held value stays shown.
    void setCurrentRange(int lower, int upper);

    // The form's controls, by their form names.
    LightButton *lightbutton = nullptr;
    QLabel *label_state = nullptr;
    QPushButton *pushButton_switch = nullptr;
    QGroupBox *groupBox = nullptr;
    QLabel *label_valueSet = nullptr;
    QSpinBox *spinBox_current = nullptr;
    QLabel *label_4 = nullptr;
    QSpinBox *spinBox_phase = nullptr;
    QSlider *horizontalSlider_phase = nullptr;
    QSpinBox *spinBox_stopThreshold = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QPushButton *pushButton_forwardJog = nullptr;
    QPushButton *pushButton_reverseJog = nullptr;
    QPushButton *pushButton_forwardHold = nullptr;
    QPushButton *pushButton_reverseHold = nullptr;
    QPushButton *pushButton_stop = nullptr;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    // Takes the task's results once per period.
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);

private:
    void setupForm();
    void styleButtons();
    void setControlsEnabled(bool on);
    void onServoClicked();
    void push(int type, const QVariant &value = QVariant());
    void pushField(QSpinBox *box, int type);
    void showDriveValue(QSpinBox *box, int index, quint32 raw);

    QPointer<QWidget> m_panel;
    FormFields *m_fields = nullptr;
    BaseTaskObj *m_task = nullptr;
    bool m_servoEnabled = false;
};
