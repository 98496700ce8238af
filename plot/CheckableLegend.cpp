#include "plot/CheckableLegend.h"

#include "plot/LGraph.h"

#include <QCheckBox>
#include <QVBoxLayout>
#include <qcustomplot.h>

static void initCheckBoxResources()
{
    Q_INIT_RESOURCE(plot_checkbox);  // the static library's resources need an explicit start
}

namespace {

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
    m_boxLayout = new QVBoxLayout(this);
    m_boxLayout->setSpacing(3);
    m_boxLayout->setContentsMargins(7, 5, 7, 4);
    addBoxes();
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
    for (int i = m_boxes.size(); i < m_legend->elementCount(); ++i) {
        auto *box = new QCheckBox(this);
        box->setChecked(true);
        box->setStyleSheet(QString::fromLatin1(kBoxStyle));
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(box, &QCheckBox::stateChanged, this, &CheckableLegend::slotStateChanged);
        m_boxes.insert(i, box);
        m_boxLayout->addWidget(box);
    }
    m_boxLayout->setSpacing(3);
    m_boxLayout->setContentsMargins(7, 5, 7, 4);
}

void CheckableLegend::clearBoxes()
{
    for (QCheckBox *box : qAsConst(m_boxes)) {
        disconnect(box, &QCheckBox::stateChanged, this, &CheckableLegend::slotStateChanged);
        m_boxLayout->removeWidget(box);
        delete box;
    }
    m_boxes.clear();
}

void CheckableLegend::slotMove()
{
    if (!m_legend)
        return;
    setVisible(m_legend->visible());
    if (!isVisible())
        return;
    const QRect r = m_legend->rect();
    const QMargins m = m_legend->margins();
    const int x = r.x() - m.left();
    const int y = r.y() - m.top();
    if (x < 0 || y < 0)
        return;
    setGeometry(x, y, 30, r.height() + m.top() + m.bottom());
}

void CheckableLegend::slotStateChanged(int state)
{
    int row = -1;
    for (auto it = m_boxes.cbegin(); it != m_boxes.cend(); ++it) {
        if (it.value() == sender()) {
            row = it.key();
            break;
        }
    }
    if (row < 0 || !m_graphs)
        return;
    const QPointer<LGraph> graph = m_graphs->value(row);
    if (!graph || !graph->getGraph())
        return;
    graph->getGraph()->setVisible(state == Qt::Checked);
    if (m_plot)
        m_plot->replot(QCustomPlot::rpRefreshHint);
}
