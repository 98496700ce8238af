// The oscilloscope model's file operations: saving and opening projects and recordings, and
// the CSV export.
#include "oscilloscope/files/OscFiles.h"
#include "oscilloscope/model/OscilloscopeModel.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "devicelib/nodes/CommuNode.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceDeviceObj.h"
#include "platform/files/BackgroundSave.h"
#include "platform/files/GuardedFile.h"

#include <QComboBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

// The file code and the model each have their own constant for this limit, so changing just one of
// them stops the build here.
static_assert(kOscFileMaxRingPoints == OscilloscopeModel::MaxPointsCap, "files and the model cap rings alike");

QString OscilloscopeModel::writeDataFile(const QString &fileName)
{
    return saveData(fileName, false);
}

QString OscilloscopeModel::exportCsv(const QString &fileName)
{
    return saveData(fileName, true);
}

// An empty return means only that the background save has started. How it ended arrives later
// through dataFileWritten, whereas a refusal comes back at once and emits nothing.
QString OscilloscopeModel::saveData(const QString &fileName, bool csv)
{
    if (!hasDeviceSet())
        return tr("示波器工程未建立！");
    if (isReceiveEmpty())
        return tr("接收缓存为空！");
    if (m_dataSaving)
        return tr("示波器文件正在保存，请稍候！");
    S_OscProject project;
    getProject(project);
    // Assigned after getProject() so that the samples in the view are the ones m_project holds at
    // this moment.
    project.receives = m_project.receives;
    // Names the points held now and shares the rings: the worker needs nothing of the model.
    const S_OscSaveView view = oscSaveView(project);
    const QString failure = csv ? tr("CSV文件保存失败！") : tr("示波器文件保存失败！");
    // Set only after all refusals above, since nothing but the completion callback clears it.
    // Until then a second save of either kind is turned away.
    m_dataSaving = true;
    ZKfile::runInBackground(
        this,
        [fileName, view, csv] {
            return csv ? writeOscCsvFile(fileName, view) : writeOscProjectFile(fileName, view, true);
        },
        [this, fileName, failure](bool ok, const QString &why) {
            m_dataSaving = false;
            // The second argument is empty on success, so a receiver tells the outcome by testing
            // it.
            emit dataFileWritten(fileName, ok ? QString() : GuardedFile::failureText(failure, why));
        });
    return QString();
}

// Runs synchronously, unlike saveData(): the returned text is the final result. The trace settings
// are first collected from the device objects, because m_project may lag behind them.
QString OscilloscopeModel::writeProjectFile(const QString &fileName)
{
    for (auto it = m_deviceObjs.cbegin(); it != m_deviceObjs.cend(); ++it) {
        it.value()->effectTraceSetting();
        const S_TraceSetting trace = it.value()->getDeviceSet().traceSetting;
        // The lock covers just the assignment, so the device object's own calls above run without
        // the mutex held.
        m_mutex.lock();
        m_project.deviceSets[it.key()].traceSetting = trace;
        m_mutex.unlock();
    }
    S_OscProject project;
    getProject(project);
    if (!writeOscProjectFile(fileName, project, false))
        return GuardedFile::failureText(QStringLiteral("示波器工程保存失败！"), GuardedFile::lastFailure());
    return QString();
}

QString OscilloscopeModel::readProjectFile(const QString &fileName)
{
    // Reading goes into a local project, so an unreadable file leaves the model as it was.
    S_OscProject project;
    if (!readOscProjectFile(fileName, project, false))
        return tr("示波器工程文件读取失败！");
    return applyProject(project);
}

QString OscilloscopeModel::applyProject(const S_OscProject &project)
{
    if (m_project.setting.state != 0)
        return tr("示波器正在运行，不可配置！");
    // Checked before anything is cleared, so that a refused project changes nothing.
    S_OscProject probe;
    // The trial merge runs against device sets stripped of their channels, so the channels chosen
    // now cannot affect its verdict.
    probe.deviceSets = m_project.deviceSets;
    for (auto it = probe.deviceSets.begin(); it != probe.deviceSets.end(); ++it) {
        it->valueChannels.clear();
        it->ioChannels.clear();
    }
    const QString refused = mergeOscProject(probe, project, true);
    if (!refused.isEmpty())
        return refused;

    for (TraceDeviceObj *obj : qAsConst(m_deviceObjs))
        obj->clearChannels();
    S_OscProject source = project;
    ZKTW::IDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    // Without an application, device manager or node 0, the speed and torque limits stored in the
    // project stay in force.
    if (QPointer<CommuNode> node = devices ? devices->getCommuNode(0) : nullptr) {
        const S_ServoBaseInfo info = node->getServoBaseInfo();
        for (S_OscDeviceSet &set : source.deviceSets) {
            for (S_OscValueChannel &c : set.valueChannels) {
                // The mask keeps the index within 0..3; axis 5, for example, reads entry 1.
                c.maxSpeed = info.maxSpeed[c.axis & 3];
                c.maxTorque = info.maxTorque[c.axis & 3];
            }
        }
    }
    m_mutex.lock();
    const QString message = mergeOscProject(m_project, source, true);
    // Copied under the same lock as the merge, so the device objects below receive exactly the
    // merged state without the mutex being held.
    const QMap<int, S_OscDeviceSet> sets = m_project.deviceSets;
    m_mutex.unlock();
    if (!message.isEmpty())
        return message;
    for (auto it = m_deviceObjs.cbegin(); it != m_deviceObjs.cend(); ++it)
        it.value()->applyDeviceSet(sets.value(it.key()));
    reflashChSettingTree();
    emit reflashTraceSetting();
    effectLOscilloscope();
    startOscCalculate();
    return QString();
}

QString OscilloscopeModel::readDataFile(const QString &fileName)
{
    S_OscProject file;
    if (!readOscProjectFile(fileName, file, true))
        return tr("示波器数据文件读取失败！");
    // Channels and samples change under one lock, so a reader that takes the mutex never sees the
    // file's channels paired with the previous samples.
    m_mutex.lock();
    mergeOscProject(m_project, file, false);
    m_project.receives = file.receives;
    m_mutex.unlock();
    effectLOscilloscope();
    reflashChSettingTree();
    startOscCalculate();
    return QString();
}

