/*
 * Lays a transparent widget with check boxes over a plot's legend and switches graphs on and off
 * through them. addBoxes() makes one box per legend item, and each afterReplot signal runs
 * slotMove(), which places widget and boxes over the legend's current position. A click reaches
 * slotStateChanged(), which finds the box's row, sets that graph's visibility and replots, so the
 * boxes are placed again. The graph map is borrowed and must outlive the widget.
 */
#include "plot/CheckableLegend.h"

#include "plot/LGraph.h"

#include <QCheckBox>
#include <QRegion>
#include <qcustomplot.h>

// Kept outside any namespace, where Q_INIT_RESOURCE cannot be used.
static void initCheckBoxResources()
{
    Q_INIT_RESOURCE(plot_checkbox);  // the static library's resources need an explicit start
}

namespace {

// Less the margin on both sides, 30 - 2 * 7 leaves 16 pixels for the box itself.
const int kStripWidth = 30;  // the box column over a legend column's left edge
const int kSideMargin = 7;   // QCustomPlot's default legend margin left and right

// The light check-box style of QDarkStyleSheet.
const char *const kBoxStyle = R"(
QCheckBox { background-color: #FAFAFA; color: #19232D; spacing: 4px; outline: none; padding-top: 4px; padding-bottom: 4px; }
QCheckBox:focus { border: none; }
QCheckBox:disabled { background-color: #FAFAFA; color: #9DA9B5; }
QCheckBox::indicator { margin-left: 2px; height: 14px; width: 14px; }
QCheckBox::indicator:unchecked { image: url(":/qss_icons/light/rc/checkbox_unchecked.png"); }
QCheckBox::indicator:unchecked:hover, QCheckBox::indicator:unchecked:focus, QCheckBox::indicator:unchecked:pressed { image: url(":/qss_icons/light/rc/checkbox_unchecked_focus.png"); }
QCheckBox::indicator:unchecked:disabled { image: url(":/qss_icons/light/rc/checkbox_unchecked_disabled.png"); }
QCheckBox::indicator:checked { image: url(":/qss_icons/light/rc/checkbox_checked.png"); }
QCheckBox::indicator:checked:hover, QCheckBox::indicator:checked:focus, QCheckBox::indicator:checked:pressed { image: url(":/qss_icons/light/rc/checkbox_checked_focus.png"); }
QCheckBox::indicator:checked:disabled { image: url(":/qss_icons/light/rc/checkbox_checked_disabled.png"); }
QCheckBox::indicator:indeterminate { image: url(":/qss_icons/light/rc/checkbox_indeterminate.png"); }
QCheckBox::indicator:indeterminate:disabled { image: url(":/qss_icons/light/rc/checkbox_indeterminate_disabled.png"); }
QCheckBox::indicator:indeterminate:focus, QCheckBox::indicator:indeterminate:hover, QCheckBox::indicator:indeterminate:pressed { image: url(":/qss_icons/light/rc/checkbox_indeterminate_focus.png"); }
)";

} // namespace

CheckableLegend::CheckableLegend(QCPLegend *legend, QMap<int, QPointer<LGraph>> *graphs, QCustomPlot *plot,
                                 QWidget *parent)
    : QWidget(parent), m_legend(legend), m_plot(plot), m_graphs(graphs)
{
    initCheckBoxResources();
    setAttribute(Qt::WA_TranslucentBackground);
    addBoxes();
    // The legend's layout is computed during a replot, so its rectangle is current only
    // afterwards.
    if (plot)
        connect(plot, SIGNAL(afterReplot()), this, SLOT(slotMove()));
    setVisible(legend && legend->visible());
}

CheckableLegend::~CheckableLegend()
{
    clearBoxes();
}

void CheckableLegend::addBoxes()
{
    if (!m_legend)
        return;
    // A wrapped legend has empty cells after its last item; they get no box.
    int items = 0;
    // elementCount() counts grid cells, so a legend of 5 items in 2 columns of 3 reports 6.
    for (int i = 0; i < m_legend->elementCount(); ++i)
        if (m_legend->elementAt(i))
            ++items;
    // Only missing boxes are added, so existing ones keep their state and a repeated call is
    // harmless: with 3 boxes and 5 items, rows 3 and 4 get one.
    for (int i = m_boxes.size(); i < items; ++i) {
        auto *box = new QCheckBox(this);
        // Done before the connect below, so the initial check does not reach slotStateChanged().
        box->setChecked(true);
        box->setStyleSheet(QString::fromLatin1(kBoxStyle));
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(box, &QCheckBox::stateChanged, this, &CheckableLegend::slotStateChanged);
        m_boxes.insert(i, box);
    }
}

void CheckableLegend::clearBoxes()
{
    for (QCheckBox *box : qAsConst(m_boxes)) {
        disconnect(box, &QCheckBox::stateChanged, this, &CheckableLegend::slotStateChanged);
        delete box;
    }
    m_boxes.clear();
}

void CheckableLegend::slotMove()
{
    if (!m_legend)
        return;
    setVisible(m_legend->visible());
    // Also true when a parent widget is hidden; the next replot tries again.
    if (!isVisible())
        return;
    const QRect r = m_legend->rect();
    const QMargins m = m_legend->margins();
    // rect() excludes the margins, so subtracting them gives the legend's outer corner, the origin
    // for the child positions below.
    const int x = r.x() - m.left();
    const int y = r.y() - m.top();
    // A legend reaching past the plot's left or top edge leaves the previous geometry in place.
    if (x < 0 || y < 0)
        return;
    // A strip of kStripWidth pixels over the left edge of every legend column (a legend too
    // tall for its plot area wraps into several), each box on its own item's row with the
    // legend's side margins left free.
    const int height = r.height() + m.top() + m.bottom();
    int right = x + kStripWidth;
    QRegion strips;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        QCPLayoutElement *item = m_legend->elementAt(it.key());
        // The row has lost its item, so its box is hidden but kept.
        if (!item) {
            it.value()->hide();
            continue;
        }
        const QRect cell = item->outerRect();
        const int stripLeft = cell.left() - kSideMargin;
        // Child coordinates are relative to this widget. With x = 100, a cell at 107 puts its box
        // at 7; a second column's cell at 207 puts its box at 107 and its strip at 100, and the
        // widget becomes 130 wide.
        it.value()->setGeometry(cell.left() - x, cell.top() - y, kStripWidth - 2 * kSideMargin, cell.height());
        it.value()->show();
        strips += QRect(stripLeft - x, 0, kStripWidth, height);
        right = qMax(right, stripLeft + kStripWidth);
    }
    setGeometry(x, y, right - x, height);
    // Between the strips the legend's own texts stay reachable for the mouse.
    if (right - x > kStripWidth)
        setMask(strips);
    else
        clearMask();
}

void CheckableLegend::slotStateChanged(int state)
{
    int row = -1;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        // sender() is set only when a signal invokes this slot; a plain call finds no row and does
        // nothing.
        if (it.value() == sender()) {
            row = it.key();
            break;
        }
    }
    if (row < 0 || !m_graphs)
        return;
    // A row without a graph yields a null pointer here, and the click has no effect.
    const QPointer<LGraph> graph = m_graphs->value(row);
    if (!graph || !graph->getGraph())
        return;
    graph->getGraph()->setVisible(state == Qt::Checked);
    if (m_plot)
        m_plot->replot(QCustomPlot::rpRefreshHint);
}
