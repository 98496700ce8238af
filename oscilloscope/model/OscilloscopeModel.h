#pragma once

#include "oscilloscope/model/OscSetting.h"
#include "oscilloscope/trace/ITraceDeviceHost.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QColor>
#include <QObject>
#include <QPointer>
// The getters below hand out guarded widgets: their types are needed whole.
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

class LOscilloscope;
class LTreeItem;
class LTreeModel;
class LoscSetBuilder;
class OscCalculationThread;
class QAction;
class QActionGroup;
class QComboBox;
class QTimer;
class QToolButton;
class QTreeWidget;
class TraceDeviceObj;
namespace ZKapi {
class IApplication;
}

// The data hub of one software oscilloscope, real-time (mode 0) or replay (mode 1): the
// setting, one set and one group of receive rings per drive, the trace device objects, the
// channel trees and setting tabs, the play actions, the plot, its scheme builder and the
// calculation thread. Every refresh hands the newest ring points to the calculation thread;
// its results go into the plot's curves when it finishes.
//
// Thread: GUI thread. The model's mutex (non-recursive, tried for 1 ms) guards the setting,
// the sets, the rings and the calculation inputs against re-entrant use; it is never held
// across a call that can come back into the model.
class OscilloscopeModel : public QObject, public ITraceDeviceHost
{
    Q_OBJECT
public:
    // Ring capacities and points per calculation are capped here, whatever a setting asks.
    static constexpr int MaxPointsCap = 5000000;
    // The rings of a project built from now on hold at most this many points: MaxPointsCap
    // unless a test that builds many projects and never reads their rings lowered it (each
    // ring is set up whole under a sanitizer). Set before the projects are built.
    static int ringPointsLimit();
    static void setRingPointsLimit(int points);
    // Longest the GUI waits for the final calculation after acquisition stopped.
    static constexpr int FinalWaitMs = 5000;

    OscilloscopeModel(QObject *app, int mode);
    ~OscilloscopeModel() override;

    int mode() const { return m_mode; }

    QString builtRealTimeProject();
    void clearProject();
    void getProject(S_OscProject &out);

    S_OscSetting getTraceSetting();
    void setTraceSetting(const S_OscSetting &setting);
    QMap<int, S_OscDeviceSet> getDeviceSetMap();
    bool setDeviceObjMap(const QMap<int, S_OscDeviceSet> &sets);

    bool getDeviceObj(int device, S_OscDeviceSet &out) override;
    bool setDeviceObj(int device, const S_OscDeviceSet &set) override;
    S_OscReceive *getDeviceReceive(int device) override;
    QWidget *plotCanvas() override;
    void samplesArrived(int device) override;

    void clearScreen();
    void effectLOscilloscope();
    // Starts a calculation on the newest points; false when one still runs (this one then
    // follows it) or the model is busy.
    bool startOscCalculate();
    // A calculation runs or follows the running one.
    bool calculating() const;
    bool isReceiveEmpty();
    bool hasDeviceSet();
    void reflashChSettingTree();
    void replot();

    LOscilloscope *getOscilloscope() const { return m_osc; }
    QToolBar *getToolBar() const { return m_toolBar; }
    QToolBar *getDeviceToolBar() const { return m_deviceToolBar; }
    QTabWidget *getSettingTabs() const { return m_settingTabs; }
    QTreeView *getChannelChoiceView() const { return m_chChooseView; }
    QTreeView *getValueTreeView() const { return m_valueView; }
    QTreeView *getIoTreeView() const { return m_ioView; }
    LTreeModel *getChannelChoiceModel() const { return m_chChooseModel; }
    LTreeModel *getValueTreeModel() const { return m_valueModel; }
    LTreeModel *getIoTreeModel() const { return m_ioModel; }
    QAction *contiAction() const { return m_contiAction; }
    QAction *trigAction() const { return m_trigAction; }
    QComboBox *triggerDeviceList() const { return m_triggerDevices; }
    OscCalculationThread *calculationThread() const { return m_calc; }
    QMap<int, TraceDeviceObj *> deviceObjects() const { return m_deviceObjs; }
    // True from the refresh that asked for an auto-scale until the results are applied.
    bool autoScalePending() const { return m_adaptPending; }

    void applyTheme();
    void applyToolStyle();
    // The plot's background in the current theme: texts drawn on the plot read on it.
    QColor plotBackground() const override { return m_plotBackground; }

    // Oscilloscope files; each answers "" on success or the text to show.
    QString writeProjectFile(const QString &fileName);
    QString readProjectFile(const QString &fileName);
    QString readDataFile(const QString &fileName);
    // The received points as a recording or a CSV, written on a worker thread from what the
    // rings hold now (the acquisition may go on meanwhile): "" when the save started, else the
    // text to show. dataFileWritten follows once the file was committed or failed; a save
    // closed by the model's end still completes. One save at a time.
    QString writeDataFile(const QString &fileName);
    QString exportCsv(const QString &fileName);
    bool dataFileSaving() const { return m_dataSaving; }
    // Takes a project read from a file while stopped, if its devices match the model's.
    QString applyProject(const S_OscProject &project);

    // Samples in the newest `windowS` seconds at the trace setting's sample period; 0 when the
    // period or the window gives no finite count.
    static int pointsInWindow(double windowS, const S_TraceSetting &trace);

signals:
    void reflashTraceSetting();
    // A save started by writeDataFile or exportCsv ended: "" once the file was committed, else
    // the text to show (an earlier file of that name is then as it was).
    void dataFileWritten(const QString &fileName, const QString &result);

public slots:
    void slot_timeout(int ms);
    void slot_ChChooseClicked(LTreeItem *item, int column, int checkstate);
    void slot_ContiPlayClicked(bool isChecked);
    void slot_TrigPlayClicked(bool isChecked);
    void slot_TraceStateChanged();
    void slot_threadFinished();
    void slot_applyOption(QString option);

private:
    void placeBanners();
    bool lock(const char *who);
    // Sets the two play marks from the drives' mode registers and task states; true when some
    // acquisition runs.
    bool updatePlayMarks();
    void setupChannelTrees();
    void warn(const QString &text);
    void setRowCheck(LTreeItem *item, int column, int state);
    void writeAutoSave(const S_OscSetting &setting);
    // A line about the auto-save file for the log and the event log (`error`: in red, and the
    // event log is shown).
    void logAutoSave(const QString &text, bool error = true);
    QString saveData(const QString &fileName, bool csv);
    QString autoSavePath() const;

    ZKapi::IApplication *m_app = nullptr;
    // The auto-save file is left alone this run (it could not be kept aside).
    bool m_autoSaveHeld = false;
    // The last auto-save failed (and was said).
    bool m_autoSaveFailed = false;
    const int m_mode;
    QMutex m_mutex;
    const int m_lockTimeoutMs = 1;
    S_OscProject m_project;
    QMap<int, TraceDeviceObj *> m_deviceObjs;

    LTreeModel *m_chChooseModel = nullptr;
    QPointer<QTreeView> m_chChooseView;
    QPointer<QTabWidget> m_settingTabs;
    QPointer<QTreeWidget> m_traceConfig;
    LTreeModel *m_valueModel = nullptr;
    LTreeModel *m_ioModel = nullptr;
    QPointer<QTreeView> m_valueView;
    QPointer<QTreeView> m_ioView;
    QPointer<QToolBar> m_toolBar;
    QPointer<QToolBar> m_deviceToolBar;
    QPointer<QToolButton> m_contiButton;
    QPointer<QToolButton> m_trigButton;
    QPointer<QComboBox> m_triggerDevices;
    QActionGroup *m_actionGroup = nullptr;
    QAction *m_contiAction = nullptr;
    QAction *m_trigAction = nullptr;
    QWidget *m_plotHost = nullptr;
    LOscilloscope *m_osc = nullptr;
    QColor m_plotBackground;
    LoscSetBuilder *m_builder = nullptr;
    OscCalculationThread *m_calc = nullptr;

    int m_refreshAcc = 0;
    int m_zoomAcc = 0;
    bool m_adaptPending = false;
    bool m_dataSaving = false;
    bool m_calcAgain = false; // asked for while one ran: started when it finished
    bool m_tickConnected = false; // the refresh follows the arriving samples
    bool m_tickWanted = false; // a real-time project is built
    // The refresh follows the samples exactly while a project is built and a trace runs.
    void syncTick();
    // One refresh: a calculation, and the auto-scale count.
    void refresh();
    // Time from one refresh to the next: what the 10 ms tick's accumulator gives.
    int refreshPeriodMs() const;
    // Armed by arriving samples for when the next refresh is due; idle while none arrive.
    QTimer *m_refreshTimer = nullptr;
    QElapsedTimer m_sinceRefresh;
};
