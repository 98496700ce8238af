#pragma once

#include "functions/tuning/pages/TuningPageBase.h"

#include <QMap>

class QLabel;
class QLineEdit;
class QPushButton;

// The vibration detection page of the tuning hub (task 27): starts a detection, shows the
// detected notch frequency and switch, saves them. Results are taken on every tick. GUI thread.
class VibMonWin : public TuningPageBase
{
    Q_OBJECT
public:
    VibMonWin(uint8_t axis, ZKTW::IFunction *owner);

    QLineEdit *frequencyEdit() const { return m_freq; }
    QLineEdit *switchEdit() const { return m_switch; }
    QPushButton *detectButton() const { return m_detect; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *exitButton() const { return m_exit; }
    QLabel *stateLabel(int state) const { return m_states.value(state); }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_stateChanged(int axis, int task, int state);

private:
    void setTheme(const QString &theme);

    QMap<int, QLabel *> m_states;
    QLineEdit *m_freq = nullptr;
    QLineEdit *m_switch = nullptr;
    QPushButton *m_detect = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
};
