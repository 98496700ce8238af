#pragma once

#include "functions/tuning/pages/TuningPageBase.h"
#include "tasks/tuning/v2/AATMessages.h"

#include <memory>
#include <string>

class FormFields;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTextBrowser;

namespace QMsgSchedule {
struct ServiceContext;
struct TopicContext;
} // namespace QMsgSchedule

namespace V2 {

class AATTask;

// The second-generation auto-tuning page of the tuning hub (task 21 or 22): the drive's
// tuning settings arrive on the task's "Topic_Init_N", the progress and five gains on
// "Topic_Monitor_N"; "任务启动" and "任务停止" send start and stop requests to
// "Service_Set_N" (1000 ms time-out), "退出任务" stops the task. The page polls nothing.
// Its two callbacks are removed when it goes, so a later page under the same names receives;
// message boxes are posted out of the bus callbacks, so no bus lock is held while one is open.
//
// Threads: GUI (the bus delivers in the GUI thread).
class AATAxisFunc : public TuningPageBase
{
    Q_OBJECT
public:
    static constexpr int kRequestTimeoutMs = 1000;

    AATAxisFunc(uint8_t axis, ZKTW::IFunction *owner, int task);
    ~AATAxisFunc() override;

    static QString tuningStateText(int state);
    static QString tuningErrorText(int code);

    int taskId() const { return m_taskId; }
    // The request "任务启动" sends, read from the editors.
    Srv_AAT_Set startRequest() const;

    QComboBox *inertiaBox() const { return m_inertia; }
    QComboBox *modeBox() const { return m_mode; }
    QComboBox *mechanismBox() const { return m_mechanism; }
    QComboBox *gainBox() const { return m_gain; }
    QComboBox *inertiaLevelBox() const { return m_inertiaLevel; }
    QComboBox *coinBox() const { return m_coin; }
    QSpinBox *gainSaveBox() const { return m_gainSave; }
    QSpinBox *distanceBox() const { return m_distance; }
    QLabel *gainSaveUnit() const { return m_gainSaveUnit; }
    QLabel *distanceUnit() const { return m_distanceUnit; }
    QLabel *distanceLabel() const { return m_distanceLabel; }
    QTextBrowser *stateBrowser() const { return m_stateBrowser; }
    QTextBrowser *paramBrowser() const { return m_paramBrowser; }
    QPushButton *beginButton() const { return m_begin; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *exitButton() const { return m_exit; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;

private:
    void buildForm();
    void onInit(const QMsgSchedule::TopicContext &context, const Topic_AAT_Init &init);
    void onMonitor(const QMsgSchedule::TopicContext &context, const Topic_AAT_Monitor &monitor);
    void restyleTexts();
    void request(const Srv_AAT_Set &request);
    void onResponse(int state, const std::shared_ptr<const QString> &text);

    const int m_taskId;
    AATTask *m_aat = nullptr;
    FormFields *m_fields = nullptr;
    const std::string m_initName;
    const std::string m_monitorName;

    QComboBox *m_inertia = nullptr;
    QComboBox *m_mode = nullptr;
    QComboBox *m_mechanism = nullptr;
    QComboBox *m_gain = nullptr;
    QComboBox *m_inertiaLevel = nullptr;
    QComboBox *m_coin = nullptr;
    QSpinBox *m_gainSave = nullptr;
    QSpinBox *m_distance = nullptr;
    QLabel *m_gainSaveUnit = nullptr;
    QLabel *m_distanceUnit = nullptr;
    QLabel *m_distanceLabel = nullptr;
    QTextBrowser *m_stateBrowser = nullptr;
    QLabel *m_hint = nullptr;
    QTextBrowser *m_paramBrowser = nullptr;
    QPushButton *m_begin = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_exit = nullptr;
};

} // namespace V2
