#pragma once

#include "functions/tuning/pages/TuningPageBase.h"

#include <QMap>

class FormFields;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The EasyFFT page of the tuning hub (task 26): the servo switch with the servo state, the
// excitation amplitude and direction with the start and end frequency read from the drive,
// "启动", and the three results as text. Results are taken on every tick; one box at a time.
// GUI thread.
class EasyFFTFunc : public TuningPageBase
{
    Q_OBJECT
public:
    EasyFFTFunc(uint8_t axis, ZKTW::IFunction *owner);

    QLabel *servoLabel() const { return m_servoState; }
    QPushButton *servoButton() const { return m_servoSwitch; }
    QPushButton *startButton() const { return m_exe; }
    QPushButton *exitButton() const { return m_exit; }
    QSpinBox *amplitudeBox() const { return m_amplitude; }
    QComboBox *directionBox() const { return m_direction; }
    QLineEdit *beginFreqEdit() const { return m_beginFreq; }
    QLineEdit *endFreqEdit() const { return m_tailFreq; }
    QLineEdit *resonanceEdit() const { return m_resonance; }
    QLineEdit *optimalEdit() const { return m_optimal; }
    QLineEdit *filterEdit() const { return m_filter; }
    QLabel *stateLabel(int state) const { return m_states.value(state); }
    FormFields *fields() const { return m_fields; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_stateChanged(int axis, int task, int state);

private:
    void applyButtonTheme(const QString &theme);
    void push(int type, const QVariant &value = QVariant());

    FormFields *m_fields = nullptr;
    QMap<int, QLabel *> m_states;
    QLabel *m_servoState = nullptr;
    QPushButton *m_servoSwitch = nullptr;
    QPushButton *m_exe = nullptr;
    QPushButton *m_exit = nullptr;
    QSpinBox *m_amplitude = nullptr;
    QComboBox *m_direction = nullptr;
    QLineEdit *m_beginFreq = nullptr;
    QLineEdit *m_tailFreq = nullptr;
    QLineEdit *m_resonance = nullptr;
    QLineEdit *m_optimal = nullptr;
    QLineEdit *m_filter = nullptr;
};
