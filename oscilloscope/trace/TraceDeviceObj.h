#pragma once

#include "devicelib/database/S_FunctionTableDefs.h"
#include "devicelib/database/S_RegDef.h"
#include "devicelib/records/S_ServoBaseInfo.h"
#include "devicelib/records/S_TraceOriData.h"
#include "devicelib/records/S_TraceSetting.h"
#include "device/functions/IDevice.h"
#include "oscilloscope/model/OscChannels.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMap>
#include <QPointer>

class ITraceDeviceHost;
class LTreeItem;
class LTreeModel;
class QTreeWidget;
class QTreeWidgetItem;
class RegisterCell;
class TextScroll;
class TraceSetWidget;
class TraceTaskBase;

// The real-time oscilloscope's agent for one online drive. It keeps a working copy of the
// device's set (refreshed from the oscilloscope before every operation, handed back after
// every change), adds the device's rows to the channel-choice tree and its trace mode form to
// the trace configuration tree, adds and removes chosen channels, turns the form into the
// device's trace setting, starts and stops the continuous (33) and triggered (35) trace tasks
// of the drive, shows the trace state in a banner on the plot canvas, and pushes every sample
// batch into the device's receive rings. Channel keys (TraceChannelKey) name the channels
// everywhere; the i-th value channel in key order is value slot i and fills value ring i,
// likewise for IO channels.
//
// Threads: everything runs in the GUI thread; batches and task states from the trace thread
// arrive queued.
class TraceDeviceObj : public ZKTW::IDevice
{
    Q_OBJECT
public:
    TraceDeviceObj(int deviceIndex, QObject *app, ITraceDeviceHost *model);
    ~TraceDeviceObj() override;

    // What the oscilloscope hands in after construction: the drive identity, the drive
    // database's trace tables and group names of the device, and the cells of operation
    // registers 6 and 517 of axis 0 (read by the oscilloscope to tell which capture runs).
    void setBaseInfo(const S_ServoBaseInfo &info);
    void setTraceDefinitions(const QMap<quint32, S_TraceValueDef> &valueDefs,
                             const QMap<quint32, S_TraceBitDef> &ioDefs, const QMap<int, S_GroupDef> &groups);
    void setStateCells(RegisterCell *modeCell, RegisterCell *traceStateCell);

    S_ServoBaseInfo baseInfo() const { return m_baseInfo; }
    RegisterCell *modeCell() const { return m_modeCell; }
    RegisterCell *traceStateCell() const { return m_traceStateCell; }
    // The last task state received (0 at construction).
    int lastState() const { return m_lastState; }
    // Samples of the running (or last) continuous trace that never reached the display: the
    // reader fell behind the drive, or the display behind the reader. Shown in the banner and
    // the event log.
    qint64 lostSamples() const { return m_lostSamples; }
    TraceSetWidget *traceSetWidget() const;
    TextScroll *banner() const;
    LTreeItem *rootItem() const;
    TraceTaskBase *traceTask(int taskId) const;

    void addTreeItems(LTreeModel *channelChoice, QTreeWidget *traceConfig);
    // "%1-%2": device index and the drive's controller name.
    QString displayName() const;
    // Error text, empty on success (also when the oscilloscope's lock was busy).
    QString addChannel(uint channelKey);
    QString removeChannel(uint channelKey);
    void clearChannels();
    // Takes over a project's trace setting and channels; always empty.
    QString applyDeviceSet(const S_OscDeviceSet &set);
    // Form and channel maps into the working copy's trace setting.
    void effectTraceSetting();
    S_OscDeviceSet getDeviceSet() const { return m_deviceSet; }
    // Starts or stops task 33 or 35; error text, empty on success.
    QString startStopTask(int taskId, bool start);
    void resetReceive();
    // Recolours the banner for the current theme; what it says stays.
    void recolourText();

signals:
    void signal_TraceStateChanged();
    void signal_setTraceSetting(S_TraceSetting traceSet);

public slots:
    void slot_appTimeout(int ms) override;
    void slot_reflashState(int axis, int taskId, int state);
    void slot_traceOriData(S_TraceOriData oriTraceData);

private:
    bool refreshWorkingCopy();
    void handBack();
    void recolourChannels(bool io);
    void refreshTriggerLists();
    void fillForm();
    void effectTrigger(int which);
    // Full scale and axis maximum of a trigger level on value channel `key` of a speed or torque
    // scale; false when the level is stored as entered.
    bool levelScale(quint32 key, qint64 *fullScale, int *maximum) const;
    // The stored level of a trigger in the units the form shows.
    qint32 shownLevel(quint32 key, qint32 stored) const;
    QColor themeTextColour() const;
    // A colour the banner shows as it reads on the plot's background, in the colour's hue.
    QColor bannerColour(const QColor &chosen) const;
    int userLevel() const;
    // The banner's text and colour for task state `state`.
    void showState(int state);
    // Lost samples not yet in the event log go there (at most a line a second while they come).
    void logLostSamples(bool now);

    ITraceDeviceHost *const m_model;
    S_OscDeviceSet m_deviceSet;
    S_ServoBaseInfo m_baseInfo;
    QMap<quint32, S_TraceValueDef> m_valueDefs;
    QMap<quint32, S_TraceBitDef> m_ioDefs;
    QMap<int, S_GroupDef> m_groups;
    QPointer<TraceTaskBase> m_trace;
    QPointer<TraceTaskBase> m_trigger;
    QString m_idleText;
    QColor m_bannerColour; // the shown state's own colour; invalid for the idle text
    QPointer<LTreeItem> m_root;
    QPointer<TraceSetWidget> m_form;
    RegisterCell *m_modeCell = nullptr;
    RegisterCell *m_traceStateCell = nullptr;
    int m_lastState = 0;
    qint64 m_lostSamples = 0;
    qint64 m_lostUnlogged = 0;
    QElapsedTimer m_lostLogged;
    QPointer<TextScroll> m_banner;
};
