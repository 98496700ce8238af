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

// The question box that refuses a jog while the gantry function is on.
void refuseForGantry(QWidget *parent);

} // namespace trialrun
