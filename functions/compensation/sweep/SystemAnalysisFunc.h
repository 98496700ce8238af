#pragma once

#include "device/functions/IFunction.h"
#include "plot/LOscScheme.h"

#include <QPointer>

class LGraph;
class LOscilloscope;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class TABCMDTask;

// "机械特性分析": sets up a frequency sweep of one axis, starts it through the device's sweep
// task 34 and shows the excitation with the recorded feedback over time and the Bode plot of
// gain and phase. Opened as id 29; its catalogue row is the one of id 25 (the same class).
// GUI thread; "生效配置" blocks it for the configuration writes, the mode read of a link-up for
// up to a second.
class SystemAnalysisFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    SystemAnalysisFunc(int deviceIndex, QObject *app);
    ~SystemAnalysisFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    // The form (filled on the first widget() call).
    QComboBox *comboBox_axisChoose = nullptr;
    QComboBox *comboBox_ctrlMode = nullptr;
    QComboBox *comboBox_fbkChoose = nullptr;
    QComboBox *comboBox_injectPos = nullptr;
    QSpinBox *spinBox_Limit = nullptr;
    QSpinBox *spinBox_sampTime = nullptr;
    QSpinBox *spinBox_beginFreq = nullptr;
    QSpinBox *spinBox_endFreq = nullptr;
    QSpinBox *spinBox_gain = nullptr;
    QSpinBox *spinBox_offset = nullptr;
    QSpinBox *spinBox_dataLen = nullptr;
    QCheckBox *checkBox_closeUntun = nullptr;
    QCheckBox *checkBox_closeEGain = nullptr;
    QCheckBox *checkBox_closePosFilter = nullptr;
    QPushButton *pushButton_setting = nullptr;
    QPushButton *pushButton_run = nullptr;
    // Which axes still hold the sweep's mode, or that it is not known; empty otherwise.
    QLabel *label_sweepState = nullptr;

    LOscilloscope *timePlot() const { return m_timePlot; }
    LOscilloscope *bodePlot() const { return m_bodePlot; }
    QPointer<LGraph> excitationGraph() const { return m_excitation; }
    QPointer<LGraph> feedbackGraph() const { return m_feedback; }
    QPointer<LGraph> gainGraph() const { return m_gain; }
    QPointer<LGraph> phaseGraph() const { return m_phase; }

public slots:
    void applyOption(QString option) override;
    // At a link-up the window follows the mode the drive reports, both ways; a lost link shows
    // the mode left.
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override { Q_UNUSED(ms) }
    void slot_Setting();
    void slot_run();
    void slot_finished(QString error);

private:
    void buildWindow();
    void setupForm();
    void buildPlots();
    void applyTheme();
    QWidget *mainWindow() const;
    // The axes the sweep task holds, as the state line shows them.
    void showHeldAxes();

    QPointer<QWidget> m_window;
    QVBoxLayout *m_plotArea = nullptr;
    double m_basePeriodUs = 0;
    TABCMDTask *m_task = nullptr;
    LOscilloscope *m_timePlot = nullptr;
    LOscilloscope *m_bodePlot = nullptr;
    LOscScheme m_scheme;
    QPointer<LGraph> m_excitation;
    QPointer<LGraph> m_feedback;
    QPointer<LGraph> m_gain;
    QPointer<LGraph> m_phase;
};
