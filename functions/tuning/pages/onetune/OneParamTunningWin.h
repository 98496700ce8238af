#pragma once

#include "functions/tuning/pages/TuningPageBase.h"

#include <QMap>

class JatOfflineWin;
class OneTunningTask;
struct S_OneTunningStatus;
class QGroupBox;
class RegisterForm;
class QLabel;
class QSpinBox;
class QToolButton;

// The one-parameter tuning page of one axis (task 23): the task's steps, five configuration
// rows, five status lines of the notch and type-A detection, the manual (one or two levels)
// and the automatic work groups. Results are taken while the page widget exists, shown or not.
//
// Threads: GUI.
class OneParamTunningWin : public TuningPageBase
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 500;
    OneParamTunningWin(uint8_t axis, ZKTW::IFunction *owner);
    ~OneParamTunningWin() override;

    // The five status lines for the codes: notch stage 2, stage 1, notch detection, type-A
    // completion, type-A detection.
    static QStringList statusLines(int stage2, int stage1, int detect, int aTypeEnd, int aTypeDetect);

    int shownStep() const { return m_step; }
    QToolButton *button(const char *name) const;
    QSpinBox *levelBox() const { return m_level; }
    QSpinBox *secondBox() const { return m_second; }
    QList<QLabel *> configLabels() const { return m_config; }
    QList<QLabel *> statusLabels() const { return m_status; }
    JatOfflineWin *jatOffline() const { return m_jat; }
    RegisterForm *levelForm() const { return m_levels; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);

private:
    void showStep(int state);
    void showStatusTexts(int stage2, int stage1, int detect, int aTypeEnd, int aTypeDetect);
    void showTuningMode(int mode);
    void applyButtonTheme(const QString &theme);
    void handleState(int state);
    // From the task's status copy; `again` runs shortly when the copy could not be taken.
    bool statusCopy(S_OneTunningStatus &st, void (OneParamTunningWin::*again)());
    void showTaskStatus();
    void showConfigTexts();
    void showManualMode();

    OneTunningTask *m_one = nullptr;
    JatOfflineWin *m_jat = nullptr;
    int m_step = 0;
    QMap<int, QLabel *> m_steps;
    QList<QLabel *> m_config;
    QList<QLabel *> m_status;
    QGroupBox *m_manual = nullptr;
    QGroupBox *m_auto = nullptr;
    QLabel *m_levelLabel = nullptr;
    QLabel *m_secondLabel = nullptr;
    QLabel *m_secondLimit = nullptr;
    QSpinBox *m_level = nullptr;
    QSpinBox *m_second = nullptr;
    RegisterForm *m_levels = nullptr;
    QList<QToolButton *> m_buttons;
    bool m_inState = false;
    QList<int> m_pendingStates; // state changes that came while a box or dialog was open
};

// A per-axis part with one label that the tuning pages keep beside the one-parameter page and
// never show.
class JatOfflineWin : public BaseAxisFunc
{
    Q_OBJECT
public:
    JatOfflineWin(uint8_t axis, ZKTW::IFunction *owner);
    ~JatOfflineWin() override;
    QPointer<QWidget> widget() override { return m_widget; }

public slots:
    void applyOption(QString) override {}
    void slot_appTimeout(int) override {}
    void slot_commuStateChanged(int) override {}

private:
    QPointer<QWidget> m_widget;
};
