#pragma once

#include "functions/tuning/pages/TuningPageBase.h"

#include <QMap>

class FormFields;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

// The residual vibration (MFC) page of the tuning hub (task 25): the measured frequency, the
// MFC frequency to apply and the task's state. Results are taken on every tick. The frequency
// is applied only once the user entered or took one. GUI thread.
class VibMFCWin : public TuningPageBase
{
    Q_OBJECT
public:
    VibMFCWin(uint8_t axis, ZKTW::IFunction *owner);

    QLineEdit *measuredEdit() const { return m_measured; }
    QSpinBox *frequencyBox() const { return m_freq; }
    FormFields *fields() const { return m_fields; }
    QToolButton *takeButton() const { return m_take; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *exitButton() const { return m_exit; }
    QLabel *stateLabel(int state) const { return m_states.value(state); }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_stateChanged(int axis, int task, int state);

private:
    void setTheme(const QString &theme);

    QMap<int, QLabel *> m_states;
    QLineEdit *m_measured = nullptr;
    QSpinBox *m_freq = nullptr;
    FormFields *m_fields = nullptr;
    QToolButton *m_take = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_exit = nullptr;
};
