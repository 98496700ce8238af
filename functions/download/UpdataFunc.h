#pragma once

#include "device/functions/IFunction.h"
#include "devicelib/download/S_DefaultSteps.h"

#include <QList>
#include <QMap>
#include <QPointer>

class DLDStepConfig;
class DeviceWorkFlow;
class DownloadWaitWidget;
class QCheckBox;
class QSettings;
class QTimer;
class UpgradeNode;

namespace Ui {
class UpdataFunc;
}

// The firmware update window of one device (catalogue id 33): the user ticks the images to
// write (core 1 and core 2 firmware, drive parameters, each axis's motor data, the EtherCAT
// image), picks each file in its step editor and starts; the window builds one step list
// from the default steps and the editors' file records and hands it to the node's download
// flow, logging every line the flow reports while the wait window spins. GUI thread; the flow
// runs on its own thread and reaches the window queued.
class UpdataFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    UpdataFunc(int deviceIndex, QObject *app);
    ~UpdataFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    // Builds the step list of the flows that take part (their editors are shown); true when
    // each of them has a usable file. Stores every such flow's path in the settings.
    bool buildStepList();
    void setButtonStyle(QString theme);

    const QList<ZK_DLD::S_StepConfig> &stepList() const { return m_stepList; }
    // The steps every list is built from, with their answer waits.
    S_DefaultSteps &defaultSteps() { return m_defaultSteps; }
    // Flow name -> check box and editor, in name order.
    const QMap<QString, QCheckBox *> &flowBoxes() const { return m_checkBoxes; }
    const QMap<QString, DLDStepConfig *> &flowEditors() const { return m_configs; }
    DownloadWaitWidget *waitWidget() const { return m_waitWidget; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_start();
    void slot_stop();
    void slot_flowState(QString str);
    void slot_flowStarted();
    void slot_flowFinished();

private:
    // Logs that the drive stays in its boot loader.
    void tellInBootLoader();
    void addFlow(const QString &name, const QString &text, ZK_DLD::S_StepConfig record, int core);
    void showError(const QString &text);
    void flushLog();

    QPointer<QWidget> m_widget;
    Ui::UpdataFunc *ui;
    uint8_t m_axisNum = 0;
    QSettings *m_settings = nullptr;
    QPointer<DeviceWorkFlow> m_flow;
    QPointer<UpgradeNode> m_upgrade;
    DownloadWaitWidget *m_waitWidget;
    S_DefaultSteps m_defaultSteps;
    QMap<QString, QCheckBox *> m_checkBoxes;
    QMap<QString, DLDStepConfig *> m_configs;
    QList<ZK_DLD::S_StepConfig> m_stepList;
    // Flow lines, time-stamped on arrival, written to the log together a moment later: one
    // layout and repaint for a burst of progress lines instead of one per line.
    QStringList m_pendingLines;
    // A flow ended while the drive did not answer: the log says so if it comes back as its
    // boot loader.
    bool m_tellBootLoader = false;
    QTimer *m_logTimer;
};
