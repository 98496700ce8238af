#pragma once

#include "functions/tuning/pages/TuningPageBase.h"

#include <QMap>

class AATTask;
class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

// The first-generation auto-tuning page of one axis, for task 21 (with its tuning switch) or
// task 22 (following the host's tuning only). It works only while the hub shows it: results
// stay queued and state changes are skipped while it is hidden.
//
// Threads: GUI.
class AATAxisFunc : public TuningPageBase
{
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 500;
    AATAxisFunc(uint8_t axis, ZKTW::IFunction *owner, int taskId);
    ~AATAxisFunc() override;

    // The step a drive progress code shows; -1 for a code that leaves the step.
    static int stepOfProgress(int progress);
    int shownStep() const { return m_step; }
    QAction *tuningSwitch() const { return m_switch; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);

private:
    void showStep(int step);
    void applyButtonTheme(const QString &theme);
    void onSwitch(bool on);
    void handleState();
    // Shows the queued results in order.
    void applyResults();
    bool visible() const;

    AATTask *m_aat = nullptr;
    int m_taskId = 0;
    int m_step = 0;
    QMap<int, QLabel *> m_steps;
    QList<QLabel *> m_config; // inertia, mode, mechanism, distance, rotation
    QAction *m_switch = nullptr;
    QWidget *m_controls = nullptr;
    QToolButton *m_servo = nullptr;
    QToolButton *m_tuning = nullptr;
    QPushButton *m_exit = nullptr;
    bool m_inState = false;      // a state step (its box or result dialog) is running
    bool m_statePending = false; // a state change came meanwhile
};
