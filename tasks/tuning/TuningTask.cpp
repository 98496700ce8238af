#include "tasks/tuning/TuningTask.h"

#include "app/api/IApplication.h"

#include <QMainWindow>

QWidget *tuningDialogParent(QObject *app)
{
    auto *application = qobject_cast<ZKapi::IApplication *>(app);
    return application ? application->mainWindow() : nullptr;
}
