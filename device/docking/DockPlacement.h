#pragma once

#include <qtadvanceddocking/ads_globals.h>

#include <QString>
#include <Qt>

class QFontMetrics;

class QWidget;

namespace ads {
class CDockAreaWidget;
class CDockManager;
class CDockWidget;
} // namespace ads

// Where the function windows go in the docking area, and how its areas share the room. A new
// window joins an open area that holds windows of its side (the docking library's last area
// of a side may be closed, and a window added there stays unseen); with none open it gets an
// area of its own beside the others when both fit the width their forms need, else it joins
// the largest open area. Areas side by side are sized so that each keeps that width where the
// room allows. GUI thread.
namespace DockPlacement {

// Adds a dock that is in no area yet for the catalogue side `side`; returns its area.
ads::CDockAreaWidget *place(ads::CDockManager *manager, ads::CDockWidget *dock, ads::DockWidgetArea side);

// Shows an existing dock in front of its area with the keyboard focus in it (its first input
// widget, else its form; the widget that had the focus gets it back when the dock closes with
// the focus inside): a closed area is opened again, and the areas beside it make room for its
// form. The area's tab row scrolls to the current tab whenever the row is laid out anew.
void show(ads::CDockWidget *dock);

// Where the dock's tab has no room for its whole title, the title is shortened before its last
// endLength characters, which stay (" - Node 1": what tells two drives' windows apart).
void keepTitleEnd(ads::CDockWidget *dock, int endLength);
// The text such a tab shows of title in width pixels.
QString fittedTitle(const QString &title, int endLength, const QFontMetrics &metrics, int width);

// Sizes the areas of the splitters holding `area` so that each open one keeps the room its
// windows' forms need along the splitter, taken from those with more than theirs.
void share(ads::CDockAreaWidget *area);

// The room (width or height) the open windows under `widget` need: an area's largest form
// with the scroll area's frame and bar, a splitter's parts side by side or across.
int need(const QWidget *widget, Qt::Orientation orientation);

} // namespace DockPlacement
