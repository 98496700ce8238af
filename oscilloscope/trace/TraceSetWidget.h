#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

// The per-device form of how a drive traces: the general setting (sampling interval, data
// length, IO format, request interval, frame length) and the triggered-trace setting
// (multi-trigger mode, pre-trigger share, triggers A and B with channel, condition and level).
// It only keeps its dependent widgets in step; the trace device object fills the trigger
// channel lists and reads and writes the widgets directly. Item data (user role) is what a
// trace setting stores. GUI thread.
class TraceSetWidget : public QWidget
{
    Q_OBJECT
public:
    // `sampTime` is the drive's base sampling period in 0.1 us.
    explicit TraceSetWidget(uint sampTime, QWidget *parent = nullptr);

    uint sampTime() const { return m_sampTime; }

    QSpinBox *spinBox_askInvTime = nullptr;
    QSpinBox *spinBox_maxDataframeLen = nullptr;
    QSpinBox *spinBox_conti_sampTime = nullptr;
    QLabel *label_conti_sampeTime = nullptr;
    QComboBox *comboBox_conti_datalen = nullptr;
    QComboBox *comboBox_merge = nullptr;
    QComboBox *comboBox_multTrigerMode = nullptr;
    QSpinBox *spinBox_preTriPercent = nullptr;
    QComboBox *comboBox_trigCh_A = nullptr;
    QComboBox *comboBox_trigCondition_A = nullptr;
    QSpinBox *spinBox_trigValue_A = nullptr;
    QComboBox *comboBox_trigCh_B = nullptr;
    QComboBox *comboBox_trigCondition_B = nullptr;
    QSpinBox *spinBox_trigValue_B = nullptr;

private:
    void buildGeneralGroup(QGroupBox *box);
    void buildTriggerGroup(QGroupBox *box);
    void updateSampleLabel(int multiple);
    // Rebuilds a trigger's condition list for the channel its channel list now shows.
    void updateConditions(QComboBox *channels, QComboBox *conditions, QSpinBox *level);

    const uint m_sampTime;
};
