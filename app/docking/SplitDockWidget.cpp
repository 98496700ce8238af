/*
 * Gives a dock a title prefix for its area and a menu of move targets. A chosen menu entry carries
 * its target area as data; the slot it triggers adds the split half, and emitMove turns both into
 * a moveActionTo signal for the dock's current action. Nothing is moved here: that is left to the
 * receiver of the signal.
 */
#include "app/docking/SplitDockWidget.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

SplitDockWidget::SplitDockWidget(const QSize &iconSize, QWidget *parent) : BaseDockWidget(iconSize, parent)
{
}

void SplitDockWidget::setTitle(const QString &title)
{
    // The prefix is empty until setupArea has run, and setupArea does not refresh the title, so a
    // new prefix shows from the next setTitle call.
    setWindowTitle(m_prefix + QStringLiteral("  -  ") + title);
}

// Call it once per dock: another call would build a second menu and insert another filler.
void SplitDockWidget::setupArea(int area, bool split)
{
    m_area = area;
    m_moveMenu = new QMenu(tr("Move To"), this);
    struct Target
    {
        int area;
        QString plain;
        QString split;
    };
    const Target targets[] = {{Qt::TopDockWidgetArea, tr("Top"), tr("Top (Split)")},
                              {Qt::BottomDockWidgetArea, tr("Bottom"), tr("Bottom (Split)")},
                              {Qt::LeftDockWidgetArea, tr("Left"), tr("Left (Split)")},
                              {Qt::RightDockWidgetArea, tr("Right"), tr("Right (Split)")}};
    for (const Target &t : targets) {
        if (t.area == area)
            continue;
        auto *plain = new QAction(t.plain, this);
        plain->setData(t.area);
        connect(plain, &QAction::triggered, this, &SplitDockWidget::moveAction);
        auto *splitEntry = new QAction(t.split, this);
        splitEntry->setData(t.area);
        connect(splitEntry, &QAction::triggered, this, &SplitDockWidget::moveActionSplit);
        m_moveMenu->addAction(plain);
        m_moveMenu->addAction(splitEntry);
    }

    switch (area) {
    case Qt::TopDockWidgetArea:
        m_prefix = split ? tr("TopDockWidget (Split)") : tr("TopDockWidget");
        break;
    case Qt::BottomDockWidgetArea:
        m_prefix = split ? tr("BottomDockWidget (Split)") : tr("BottomDockWidget");
        break;
    case Qt::LeftDockWidgetArea:
        m_prefix = split ? tr("LeftDockWidget (Split)") : tr("LeftDockWidget");
        break;
    default:
        m_prefix = split ? tr("RightDockWidget (Split)") : tr("RightDockWidget");
        break;
    }

    comboBox()->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    comboBox()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *filler = new QWidget();
    filler->setStyleSheet(QStringLiteral("QWidget{background-color:transparent;}"));
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    insertTitleWidget(filler);
}

void SplitDockWidget::emitMove(bool split)
{
    // The sender is the menu entry, so a plain call with no signal behind it does nothing. An
    // action without data gives area 0, which is no dock area.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    emit moveActionTo(Qt::DockWidgetArea(m_area), Qt::DockWidgetArea(action->data().toInt()), currentAction(), split);
}

void SplitDockWidget::moveAction()
{
    emitMove(false);
}

void SplitDockWidget::unsplitAction()
{
    emitMove(false);
}

void SplitDockWidget::moveActionSplit()
{
    emitMove(true);
}

void SplitDockWidget::splitAction()
{
    emitMove(true);
}
