/*
 * Shows a read-out that follows the mouse over a plot. Mouse moves reach track() through
 * handleTriggerEvent(), and replots reach it through slotReplotted() when the view has changed
 * since the last tracking. track() snaps the mouse to a sample key, collects the values of the
 * visible graphs at that key, then places the line and this window. It also records the position,
 * ranges and rectangle it saw, which viewChanged() later compares.
 */
#include "plot/MouseFloatWindow.h"

#include "plot/CurveInfoText.h"
#include "plot/LCoordinate.h"
#include "plot/LCustomPlot.h"
#include "plot/LGraph.h"
#include "plot/StraightLine.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

MouseFloatWindow::MouseFloatWindow(LCoordinate *coordinate, const QString &unitText, QWidget *parent)
    : QWidget(parent), m_coordinate(coordinate), m_plot(parent), m_unitText(unitText)
{
    setObjectName(QStringLiteral("MouseFloatWindow"));
    resize(240, 253);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(0, 0);
    setWindowTitle(QStringLiteral("Form"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    m_rowLayout = new QVBoxLayout;
    m_rowLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_rowLayout->setSpacing(6);
    outer->addLayout(m_rowLayout);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("lTime"));
    m_time->setMinimumHeight(20);
    m_time->setMaximumHeight(20);
    m_rowLayout->addWidget(m_time);

    // These flags do not include Qt::Window, so with a parent this stays a child widget and move()
    // takes canvas coordinates.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The window lies close to the pointer; without this attribute it would take the mouse moves
    // that the canvas needs for tracking.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (parent) {
        connect(parent, SIGNAL(mouseMove(QMouseEvent *)), this, SLOT(handleTriggerEvent(QMouseEvent *)));
        connect(parent, SIGNAL(afterReplot()), this, SLOT(slotReplotted()));
        if (auto *canvas = qobject_cast<LCustomPlot *>(parent))
            connect(canvas, &LCustomPlot::signalLeave, this, [this] { hideAll(); });
    }
    m_line = new StraightLine(parent);
    m_time->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
}

MouseFloatWindow::~MouseFloatWindow()
{
    if (m_plot)
        disconnect(m_plot.data(), SIGNAL(mouseMove(QMouseEvent *)), this, SLOT(handleTriggerEvent(QMouseEvent *)));
    for (CurveInfoText *row : qAsConst(m_rows)) {
        m_rowLayout->removeWidget(row);
        delete row;
    }
    m_rows.clear();
    // The line is a child of the canvas, not of this window, so it does not go with this window's
    // own children.
    delete m_line;
}

QString MouseFloatWindow::timeText() const
{
    return m_time->text();
}

void MouseFloatWindow::hideAll()
{
    hide();
    if (m_line)
        m_line->hide();
}

void MouseFloatWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(107, 107, 107, 150));
    painter.drawRect(rect());
}

QPoint MouseFloatWindow::placement(const QPoint &p, int n) const
{
    // Must match the height that track() sets: 26 for each row plus 38, so three rows need 116.
    const int h = 26 * n + 38;
    QCPAxisRect *axisRect = m_coordinate->axisRect();
    const QRect r = axisRect->rect();
    const QMargins m = axisRect->margins();
    const int canvasWidth = m_plot->width(), canvasHeight = m_plot->height();
    const int outerWidth = r.width() + m.left() + m.right();
    const int roomRight = outerWidth < canvasWidth ? canvasWidth - p.x() - width()
                                                   : std::abs(outerWidth - p.x()) - width();
    // Flips to the left of the point when the right side is too narrow. With a canvas 800 wide, an
    // outer width of 600, a window 240 wide and x = 600, the room is -40 and the window starts at
    // 360.
    const int x = roomRight < 0 ? p.x() - width() : p.x();
    int y;
    if (m_coordinate->valueAxes().size() == 1 && !r.contains(p)) {
        y = int(m_coordinate->valueAxes().first()->coordToPixel(m_coordinate->valueAxes().first()->range().upper));
    } else {
        // Prefers 10 pixels below the point, else sits above it, but not higher than 0. With h =
        // 116 and an axis rectangle 400 high, y = 100 gives 110, while y = 350 leaves too little
        // room and gives 234.
        const int roomBelow = std::abs(r.height() - p.y()) - h;
        y = roomBelow >= 0 ? p.y() + 10 : qMax(p.y() - h, 0);
        if (y + h > canvasHeight)
            y = canvasHeight - h;
    }
    return QPoint(x, y);
}

void MouseFloatWindow::handleTriggerEvent(QMouseEvent *event)
{
    if (event)
        track(event->pos());
}

// Compares only the key range, the first value axis and the rectangle, so a replot that merely
// brings new samples does not count as a change.
bool MouseFloatWindow::viewChanged() const
{
    if (!m_coordinate || !m_coordinate->keyAxis() || !m_coordinate->axisRect())
        return false;
    const QCPAxis *left = m_coordinate->valueAxes().isEmpty() ? nullptr : m_coordinate->valueAxes().first();
    return !(m_coordinate->keyAxis()->range() == m_lastKeyRange) || (left && !(left->range() == m_lastValueRange))
           || m_coordinate->axisRect()->rect() != m_lastRect;
}

void MouseFloatWindow::slotReplotted()
{
    // Requiring a visible window or line keeps a replot from bringing back a read-out that was
    // hidden when the mouse left.
    if (m_enabled && (isVisible() || (m_line && m_line->isVisible())) && viewChanged())
        track(m_lastMouse);
}

void MouseFloatWindow::track(const QPoint &m)
{
    if (!m_coordinate || !m_plot || !m_coordinate->keyAxis())
        return;
    QCPAxis *keyAxis = m_coordinate->keyAxis();
    // Recorded before the later exits, so that viewChanged() compares with the latest attempt even
    // when that one ended by hiding the read-out.
    m_lastMouse = m;
    m_lastKeyRange = keyAxis->range();
    if (!m_coordinate->valueAxes().isEmpty())
        m_lastValueRange = m_coordinate->valueAxes().first()->range();
    if (m_coordinate->axisRect())
        m_lastRect = m_coordinate->axisRect()->rect();
    const double mouseKey = keyAxis->pixelToCoord(m.x());
    if (!m_enabled || !keyAxis->range().contains(mouseKey)) {
        hideAll();
        return;
    }

    QList<QCPGraph *> visible;
    LGraph *reference = nullptr;
    for (const QPointer<LGraph> &graph : m_coordinate->graphs()) {
        if (!graph || !graph->getGraph())
            continue;
        if (graph->getGraph()->visible())
            visible.append(graph->getGraph());
        // The first graph with samples supplies the keys to snap to, even if it is itself
        // invisible and gets no row.
        if (!reference && !graph->getGraph()->data()->isEmpty())
            reference = graph;
    }
    const int n = visible.size();
    if (n == 0)
        return;

    // Rows are kept between mouse moves; only the difference to the number of visible graphs is
    // created or deleted.
    while (m_rows.size() < n) {
        auto *row = new CurveInfoText(Qt::transparent, QString(), this);
        m_rows.append(row);
        m_rowLayout->addWidget(row);
    }
    while (m_rows.size() > n) {
        CurveInfoText *row = m_rows.takeLast();
        m_rowLayout->removeWidget(row);
        delete row;
    }

    if (!reference) {
        hideAll();
        return;
    }
    const QSharedPointer<QCPGraphDataContainer> data = reference->getGraph()->data();
    // `o` is the first sample at or after the mouse. At the end there is none, and at the
    // beginning there is no earlier neighbour, so the read-out hides in both cases.
    const auto o = data->findBegin(mouseKey, false);
    if (o == data->constEnd() || o == data->constBegin()) {
        hideAll();
        return;
    }
    const auto g = data->findBegin(mouseKey, true);
    // `g` is the sample just before `o`; the nearer key wins and a tie goes to the later one.
    // Between keys 10 and 20, a mouse at 14 gives 10 and one at 15 gives 20.
    const double K = mouseKey >= (g->key + o->key) / 2 ? o->key : g->key;

    QList<QPair<QColor, QString>> entries;
    for (QCPGraph *graph : qAsConst(visible)) {
        const QSharedPointer<QCPGraphDataContainer> d = graph->data();
        QString value;  // a graph without a sample at or after K shows no value
        if (!d->isEmpty()) {
            // Values are not interpolated: a graph with samples at 5 and 10 shows the one at 10
            // when K is 7.
            auto it = d->constBegin()->key == K ? d->constBegin() : d->findBegin(K, false);
            if (it != d->constEnd()) {
                if (graph->lineStyle() == QCPGraph::lsStepLeft)
                    value = std::fmod(std::trunc(it->value), 2.0) != 0 ? QStringLiteral("H") : QStringLiteral("L");
                else
                    value = QString::number(it->value, 'g', 6);
            }
        }
        entries.append(qMakePair(graph->pen().color(), QStringLiteral("%1: %2").arg(graph->name(), value)));
    }

    auto *plot = qobject_cast<QCustomPlot *>(m_plot.data());
    const QPoint P(int(keyAxis->coordToPixel(K)), m.y());
    bool inside = true;
    if (plot && plot->axisRectCount() > 0) {
        const QMargins margins = plot->axisRect(0)->margins();
        // The snapped point must lie within the margins of the first axis rectangle, measured from
        // the canvas edges. If there is no such rectangle, the point counts as inside.
        inside = P.x() >= margins.left() && P.y() >= margins.top() && m_plot->width() - P.x() >= margins.right()
                 && m_plot->height() - P.y() >= margins.bottom();
    }

    if (inside) {
        QCPAxis *left = m_coordinate->valueAxes().first();
        m_line->resize(m_plot->size());
        m_line->setLine(P.x(), int(left->coordToPixel(left->range().upper)), P.x(),
                        int(left->coordToPixel(left->range().lower)));
        m_line->show();
        m_line->raise();
    } else {
        m_line->hide();
        hide();
        return;
    }

    const QPoint position = placement(P, n);
    m_time->setText(QStringLiteral("%1%2").arg(K).arg(m_unitText));
    int width = 0;
    for (int i = 0; i < n; ++i) {
        // QColor::name() leaves out the alpha channel, so a translucent pen still gives an opaque
        // row colour.
        m_rows.at(i)->setCurveInfo(QColor(entries.at(i).first.name()), entries.at(i).second);
        width = qMax(width, m_rows.at(i)->width());
    }
    move(position);
    m_line->show();
    resize(width, 26 * n + 38);
    show();
    // Raised after the line, so the text lies above it where the two overlap.
    raise();
}
