/*
 * Fills the registry with a factory per tuning task: each lambda builds its task from the context
 * it is handed, so registering constructs no task. The two advanced tuning ids are entered twice,
 * once per drive generation, with different classes behind them.
 */
#include "tasks/tuning/TuningTasks.h"

#include "devicelib/records/DriveTaskTable.h"
#include "tasks/core/TaskRegistry.h"
#include "tasks/tuning/MFCTunask.h"
#include "tasks/tuning/RigidityTask.h"
#include "tasks/tuning/VibAutoSeTask.h"
#include "tasks/tuning/v2/AATTaskV2.h"
#include "tasks/tuning/aat/AATTask.h"
#include "tasks/tuning/onetune/OneTunningTask.h"
#include "tasks/tuning/vib/ATypeNotchTask.h"
#include "tasks/tuning/vib/EasyFFTask.h"

namespace TuningTasks {

void registerTasks(TaskRegistry &registry)
{
    registry.add(Task_Rigidity, [](const TaskContext &c) { return new RigidityTask(c); });
    registry.add(Task_MFC, [](const TaskContext &c) { return new MFCTunask(c); });
    registry.add(Task_VMonitor, [](const TaskContext &c) { return new VibAutoSeTask(c); });
    // One class serves both ids here, its second argument being 0 without a host and 1 with one.
    // The first-generation entries use a class for each id instead; the generation tag is all that
    // distinguishes two entries of the same id.
    registry.add(Task_AdvTuningNoHost, [](const TaskContext &c) { return new V2::AATTask(c, 0); },
                 TaskRegistry::SecondGeneration);
    registry.add(Task_AdvTuningHost, [](const TaskContext &c) { return new V2::AATTask(c, 1); },
                 TaskRegistry::SecondGeneration);
    registry.add(Task_AdvTuningNoHost, [](const TaskContext &c) { return new AATTask(c); }, TaskRegistry::FirstGeneration);
    registry.add(Task_AdvTuningHost, [](const TaskContext &c) { return new RefAATTask(c); }, TaskRegistry::FirstGeneration);
    registry.add(Task_OneParamTuning, [](const TaskContext &c) { return new OneTunningTask(c); });
    registry.add(Task_NotchA, [](const TaskContext &c) { return new ATypeNotchTask(c); });
    registry.add(Task_FFT, [](const TaskContext &c) { return new EasyFFTask(c); });
}

} // namespace TuningTasks
