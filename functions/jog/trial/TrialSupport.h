#pragma once

#include <QPointer>
#include <QString>

class BaseTaskObj;
class CommuNode;
class QWidget;

namespace ZKTW {
class IDevice;
}

// What the trial-run panels share: the device's link and tasks, the message parent and the
// gantry interlock. GUI thread.
namespace trialrun {

QPointer<CommuNode> deviceNode(const ZKTW::IDevice &object);
// The device's task of that id; null without a project or task.
BaseTaskObj *deviceTask(const ZKTW::IDevice &object, int taskId);
// The main window, the parent of the panels' result boxes; null without an application.
QWidget *mainWindow(const ZKTW::IDevice &object);

// Whether the gantry function is on: Pn680 of axis 0 read within waitMs has 1 as its lowest
// hexadecimal digit. A failed read counts as off, so it never blocks a start.
bool gantryEnabled(CommuNode *node, int waitMs);

// A jog panel's servo button: a task that is not idle (or whose state cannot be read) is
// stopped; otherwise it is started unless the gantry function is on (read within
// gantryWaitMs; the refusal is asked with `panel` as parent). A message of the framework is
// shown in an information box over the main window.
void toggleJog(const ZKTW::IDevice &part, BaseTaskObj *task, int axis, int gantryWaitMs, QWidget *panel);

} // namespace trialrun
