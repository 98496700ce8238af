#pragma once

#include <QPointer>
#include <QString>

#include <functional>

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

// The gantry function's setting: Pn680 of axis 0 read within waitMs; on when its lowest
// hexadecimal digit is 1. A read that failed is Unread, and a start refuses on it as on On:
// an unread interlock never lets motion through.
enum class Gantry { Off, On, Unread };
Gantry gantryState(CommuNode *node, int waitMs);
// What a read run on the task manager's worker answered; `gone` when a close deleted the
// device's windows meanwhile (the caller then touches nothing of its window).
template <class T>
struct Served
{
    T value;
    bool gone = false;
};
// `work` on the device's task manager's worker while the GUI thread serves events (no user
// input), each waited call of it given the link's answer time: a lost answer does not hold the
// window. `work` touches nothing of a window. Answers its result; `gone` tells that a close
// deleted `part` or the manager meanwhile (the answer is then `goneValue`). Without a task
// manager `work` runs here.
int runServed(const ZKTW::IDevice &part, const std::function<int()> &work, int goneValue, bool *gone);
// gantryState on the device's task manager's worker while the GUI thread serves events, the
// read given the link's answer time: a lost answer does not hold the window.
Served<Gantry> gantryStateServed(const ZKTW::IDevice &part, int waitMs);
// The refusal told when Pn680 could not be read.
QString gantryUnreadText();

// A jog panel's servo button: a task that is not idle (or whose state cannot be read) is
// stopped; otherwise it is started unless the gantry function is on or its setting could not
// be read (read within gantryWaitMs; the refusal is asked with `panel` as parent). A message of the framework is
// shown in an information box over the main window.
void toggleJog(const ZKTW::IDevice &part, BaseTaskObj *task, int axis, int gantryWaitMs, QWidget *panel);

} // namespace trialrun
