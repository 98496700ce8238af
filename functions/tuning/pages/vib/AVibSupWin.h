#pragma once

#include "devicelib/database/S_RegDef.h"
#include "functions/tuning/pages/TuningPageBase.h"

#include <QMap>

class FormFields;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TabWidgetPlus;

// The type-A vibration suppression page of the tuning hub (task 24): the mode buttons, the
// automatic tab (detected gain and frequency, "启动检测") and the manual tab (gain and frequency
// editors, "生效手动设置"), only the tab of the chosen mode shown, and the two questions after a
// setting took effect. Results are taken on every tick; one box at a time; the questions of a
// run that has ended are dropped. The manual editors hold the drive's values (results 3 and 4)
// or the user's entries, and are never applied with a placeholder. GUI thread.
class AVibSupWin : public TuningPageBase
{
    Q_OBJECT
public:
    AVibSupWin(uint8_t axis, ZKTW::IFunction *owner);

    QPushButton *manualModeButton() const { return m_manualMode; }
    QPushButton *autoModeButton() const { return m_autoMode; }
    QPushButton *manualSetButton() const { return m_manualSet; }
    QPushButton *autoBeginButton() const { return m_autoBegin; }
    QPushButton *exitButton() const { return m_exit; }
    TabWidgetPlus *tabWidget() const { return m_tabs; }
    QLineEdit *autoGainEdit() const { return m_autoGain; }
    QLineEdit *autoFreqEdit() const { return m_autoFreq; }
    QDoubleSpinBox *manualGainBox() const { return m_manualGain; }
    QDoubleSpinBox *manualFreqBox() const { return m_manualFreq; }
    QLabel *stateLabel(int state) const { return m_states.value(state); }
    FormFields *manualFields() const { return m_fields; }
    // Which mode the page goes back to after a setting: true manual, false automatic.
    bool manualFlag() const { return m_manual; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_stateChanged(int axis, int task, int state);

private:
    void applyButtonTheme(const QString &theme);
    void modeClicked(int command);
    void push(int type, const QVariant &value = QVariant());
    // Result 6: the store's error, or the question whether to go on.
    void savedAnswer(const QString &error);
    // A question box over the main window; results wait while it is open.
    bool confirmed(const QString &text);

    QMap<int, QLabel *> m_states;
    QPair<S_RegDef, S_RegDef> m_defs;
    bool m_manual = true;
    QPushButton *m_manualMode = nullptr;
    QPushButton *m_autoMode = nullptr;
    QPushButton *m_manualSet = nullptr;
    QPushButton *m_autoBegin = nullptr;
    QPushButton *m_exit = nullptr;
    TabWidgetPlus *m_tabs = nullptr;
    QLineEdit *m_autoGain = nullptr;
    QLineEdit *m_autoFreq = nullptr;
    QDoubleSpinBox *m_manualGain = nullptr;
    QDoubleSpinBox *m_manualFreq = nullptr;
    FormFields *m_fields = nullptr;
};
