/*
 * Helpers shared by the tuning tasks: finding a dialog parent, asking whether changed parameters
 * are accepted, and reading or snapshotting groups of cells.
 */
#include "tasks/tuning/TuningTask.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/ServedWaits.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/TaskRunDialogs.h"

#include <QMainWindow>

QWidget *tuningDialogParent(QObject *app)
{
    auto *application = qobject_cast<ZKapi::IApplication *>(app);
    // An object that is null or no IApplication gives a null parent.
    return application ? application->mainWindow() : nullptr;
}

bool tuningParamsAccepted(const QList<RegisterCell *> &cells, QWidget *parent, int device)
{
    QList<RegisterCell *> shown;
    for (RegisterCell *cell : cells)
        if (cell)
            shown.append(cell);
    FunctionParamSave dialog(shown, parent);
    ZKapi::ServedWait wait(device, &dialog);
    const int result = ZKapi::Dialogs::exec(&dialog);
    // An acceptance does not count once the wait on the device has ended.
    return !wait.ended() && result == QDialog::Accepted;
}

bool readCellsVia(const QPointer<CommuNode> &node, const QList<RegisterCell *> &cells, bool eeprom)
{
    // One null cell refuses the whole read, so true always covers the complete list.
    if (!node || cells.isEmpty() || cells.contains(nullptr))
        return false;
    return node->ReadRegCellListBlock(cells, eeprom, CommuIF::DFPriority_Normal, OperationTask::kOpWaitMs);
}

void takeSnapshots(const QList<RegisterCell *> &cells)
{
    for (RegisterCell *cell : cells)
        if (cell)
            cell->takeSnapshot();
}
