#pragma once

#include "device/functions/IDriveSequenceOwner.h"
#include "device/functions/BaseAxisFunc.h"
#include "devicelib/records/S_ServoBaseInfo.h"
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "functions/compensation/ripple/RippleFft.h"

#include <QPointer>
#include <QVector>

#include <memory>

class BaseTaskObj;
class CommuNode;
class LGraph;
class LOscilloscope;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class ReduceRippleThread;
class RippleSettingTable;
class TriggerTraceTask;

// The curves of the ripple window: the kept segment of a constant-speed capture (whole
// electrical periods), its spectrum, and the after-compensation curves.
struct S_RippleCurveData
{
    QVector<double> time, angle, torque, speed;
    QVector<double> orders, amplitudes, phases;
    QVector<double> afterKeys, afterTorque, afterSpeed;
};

// One axis of the speed-ripple compensation window: measures the torque ripple either from a
// triggered trace while the axis turns at constant speed or by the drive's own detection,
// shows the curves and the harmonic spectrum, and edits the compensation table.
//
// Thread: GUI thread. The detection runs on its own thread; task 35's signals arrive queued
// from the trace thread.
class ReduceRippleAxisFunc : public BaseAxisFunc, public IDriveSequenceOwner
{
    Q_OBJECT
public:
    ReduceRippleAxisFunc(int axis, ZKTW::IFunction *owner);
    // A detection still running is stopped with the drive's end sequence first.
    ~ReduceRippleAxisFunc() override;

    QPointer<QWidget> widget() override;

    // The detection thread for the stop phase: it ends with its own end sequence, as does a
    // detection mode the drive held at link-up.
    QStringList runningSequences() const override;
    void requestSequenceStop() override;
    bool waitSequencesStopped(QDeadlineTimer deadline) override;

    // The ripple capture's trace setting for this drive and form values.
    static S_TraceSetting traceSettingFor(const S_ServoBaseInfo &info, quint8 axis, int sampleMultiple,
                                          int triggerSpeed);

    // Transform and peak table; the peaks go to the detection table.
    void calcRippleSpectrum(const QVector<double> &samples, double periodSamples, int repeat,
                            QVector<double> &orders, QVector<double> &amplitudes, QVector<double> &phases);
    // Constant-speed preparation and transform; true when the spectrum was computed.
    bool analyseTraceData(quint8 axis, const S_ServoBaseInfo &info, const S_TraceSetting &setting,
                          const S_TraceOriData &data, S_RippleCurveData &curves);

    int capturePhase() const { return m_phase; }
    const S_TraceSetting &traceSetting() const { return m_traceSetting; }
    const S_RippleCurveData &curves() const { return m_curves; }
    const RipplePeakTable &peakTable() const { return m_peaks; }
    double polePairs() const { return m_polePairs; }
    double speed() const { return m_speed; }
    ReduceRippleThread *detectThread() const { return m_thread.get(); }
    RippleSettingTable *settingTable() const { return m_table; }
    LOscilloscope *comparisonPlot() const { return m_timePlot; }
    LOscilloscope *detectionPlot() const { return m_spectrumPlot; }
    // Comparison graphs by key (0 torque before, 1 torque after, 2 speed before, 3 speed
    // after, 4 angle) and detection graphs 0 gain, 1 phase.
    QPointer<LGraph> comparisonGraph(int key) const;
    QPointer<LGraph> detectionGraph(int key) const;
    QSplitter *splitter() const { return m_splitter; }

    // The form, by its names.
    QPushButton *pushButton_jogMode = nullptr;
    QPushButton *pushButton_posMode = nullptr;
    QGroupBox *groupBox_jog = nullptr;
    QSpinBox *spinBox_SampleFreq = nullptr;
    QSpinBox *spinBox_SampleNum = nullptr;
    QSpinBox *spinBox_triggerSpeed = nullptr;
    QSpinBox *spinBox_repeat = nullptr;
    QLabel *label_triggerState = nullptr;
    QPushButton *pushButton_trigger = nullptr;
    QPushButton *pushButton_exitTrigger = nullptr;
    QGroupBox *groupBox_pos = nullptr;
    QSpinBox *spinBox_RiDNumSet = nullptr;
    QSpinBox *spinBox_RiDWaitTim = nullptr;
    QSpinBox *spinBox_RiDSpeed = nullptr;
    QSpinBox *spinBox_RiDAccTim = nullptr;
    QLabel *label_servoState = nullptr;
    QPushButton *pushButton_posReduceStart = nullptr;
    QPushButton *pushButton_posReduceEnd = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QTableWidget *tableWidget_AutoDetect = nullptr;
    QPushButton *pushButton_load = nullptr;
    QGroupBox *groupBox_result = nullptr;
    QLineEdit *lineEdit_gain = nullptr;
    QTableWidget *tableWidget_setting = nullptr;
    QPushButton *pushButton_readSetting = nullptr;
    QPushButton *pushButton_writeResult = nullptr;

signals:
    void signal_setTraceSetting(S_TraceSetting traceSet);
    // Kept for the jog panel; this window never moves the motor itself.
    void signal_jogSwitch_Direction(int axis, bool isPushed, bool ori);
    void signal_setSpeed(int axis, uint32_t speed);

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override { Q_UNUSED(ms) }
    void slot_commuStateChanged(int commuState) override;
    void slot_stateChanged(int axis, int task, int state);
    void slot_traceOriData(S_TraceOriData oriTraceData);
    void slot_trigger();
    void slot_setSpeed() {}
    void slot_readSetting();
    void slot_setResult();
    void slot_itemChanged(QTableWidgetItem *item);
    void exitTrigger();
    void startDetect();
    void stopDetect();
    void switchMode(int id);
    void showThreadState(int flag, QString text);
    void showDetectResult();
    void setTriggerPhase(int phase);
    void sendTraceSetting();
    void loadDetectResult();
    void updateTheme();

private:
    void setupForm(QWidget *panel);
    void buildPlots();
    void unlinkTask();
    // PnE15, PnF09, PnF0A with the rule that a value is kept only after all earlier reads
    // succeeded; `speedToo` adds Pn304 as the fourth.
    void readScales(bool speedToo);
    bool readPn(uint index, int dataLen, quint32 &value) const;
    double torqueScale() const;
    S_ServoBaseInfo servoInfo() const;
    QWidget *mainWindow() const;
    void setCurve(const QPointer<LGraph> &graph, const QVector<double> &keys, const QVector<double> &values);
    // After link-up: tells when the drive still holds the detection mode.
    void showHeldDetection();

    QPointer<QWidget> m_top;
    QWidget *m_plotPanel = nullptr;
    QWidget *m_formPanel = nullptr;
    QSplitter *m_splitter = nullptr;
    LOscilloscope *m_timePlot = nullptr;
    LOscilloscope *m_spectrumPlot = nullptr;
    QPointer<LGraph> m_angleGraph, m_torqueBefore, m_speedBefore, m_torqueAfter, m_speedAfter;
    QPointer<LGraph> m_gainGraph, m_phaseGraph;
    QButtonGroup *m_modeGroup = nullptr;
    BaseTaskObj *m_jogTask = nullptr;
    QPointer<TriggerTraceTask> m_traceTask;
    QPointer<CommuNode> m_node;
    S_TraceSetting m_traceSetting;
    int m_phase = 0;
    S_RippleCurveData m_curves;
    // Before the first read: a drive without inertia data, scale 0.5 * 100 * 2^-24.
    double m_speed = 0;
    double m_e15 = 0;
    double m_f09 = 1;
    double m_f0a = 0;
    double m_polePairs = 5.0;
    RippleSettingTable *m_table = nullptr;
    RipplePeakTable m_peaks{};
    std::unique_ptr<ReduceRippleThread> m_thread;
    int m_runsAtStart = 0;
    // The drive held the detection mode at link-up without a detection of this window: the
    // stop phase leaves it with the end sequence.
    bool m_heldDetection = false;
};
