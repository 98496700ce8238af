#pragma once

#include "tasks/core/TaskRegistry.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

class BaseAxisFunc;

namespace ZKTW {
class IFunction;
}

// The procedure pages of the tuning hub: the fixed page table (button, text, icon, group,
// task) and the windows that fill the pages. A page whose window is not registered gets an
// empty placeholder; its button still asks its task, which a device may not have.
namespace TuningPages {

struct Entry
{
    int page;
    int taskId;
    const char *button; // object name of the home-page button
    const char *text;
    const char *icon;
    const char *group;  // object name of the home-page group
};

// Leaves `function` off the application tick: its owner hands the tick on, so the whole
// tuning function costs the GUI thread one queued call per tick instead of one per hub and page.
void takeOffTick(ZKTW::IFunction *function);

// Pages 1-8 in page order.
const QList<Entry> &table();
// The page of a task; 0 for a task of no page.
int pageOfTask(int taskId);

// Builds the window of one page for one axis; the owner is the tuning function.
using PageMaker = std::function<BaseAxisFunc *(uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation generation)>;

// The windows registered per page (GUI thread, filled once at composition).
class Registry
{
public:
    void add(int page, const PageMaker &maker) { m_makers.insert(page, maker); }
    PageMaker maker(int page) const { return m_makers.value(page); }

private:
    QMap<int, PageMaker> m_makers;
};

} // namespace TuningPages
