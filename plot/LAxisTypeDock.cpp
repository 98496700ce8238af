/*
 * Shows one cursor pair's read-outs as a dock: four labels in a row above a table with one row per
 * entry of the nonius's statistics. The constructor builds the widgets, takes the two cursor
 * colours once and connects to the nonius; the numbers arrive only with its change signal, which
 * makes the slot pull everything afresh from it. Colours take a separate path, set at construction
 * and again on each style change, from the stored cursor colours.
 */
#include "plot/LAxisTypeDock.h"

#include "plot/LNonius.h"
#include "plot/LPlotTextColours.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

LAxisTypeDock::LAxisTypeDock(const LAxisTypeScheme &scheme, LNonius *nonius, QWidget *parent)
    : QDockWidget(parent), m_nonius(nonius)
{
    setWindowIcon(scheme.icon);
    setWindowTitle(scheme.name);
    setToolTip(scheme.name);

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("LAxisTypeDock"));
    form->resize(528, 117);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    form->setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // Only top and bottom are zeroed; left and right keep the margins the style gives.
    QMargins margins = verticalLayout->contentsMargins();
    margins.setTop(0);
    margins.setBottom(0);
    verticalLayout->setContentsMargins(margins);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    auto makeLabel = [form, horizontalLayout](const char *name, const QString &text) {
        auto *label = new QLabel(text, form);
        label->setObjectName(QString::fromLatin1(name));
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        label->setMinimumSize(120, 0);
        QFont font = label->font();
        font.setPointSize(12);
        label->setFont(font);
        horizontalLayout->addWidget(label);
        return label;
    };
    m_labelA = makeLabel("label_noniusA", tr("游标A：0"));
    m_labelB = makeLabel("label_noniusB", tr("游标B：0"));
    m_labelDelta = makeLabel("label_deltaKey", tr("Δ：0"));
    m_labelBackward = makeLabel("label_backward", tr("1/Δ：inf"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    m_tree = new QTreeWidget(form);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setRootIsDecorated(false);
    verticalLayout->addWidget(m_tree);
    setWidget(form);

    if (nonius)
        connect(nonius, &LNonius::signal_dataChanged, this, &LAxisTypeDock::slot_noniusDataChanged);

    // The nonius's own scheme wins over the argument for the cursor colours; icon and title still
    // come from the argument.
    const LAxisTypeScheme current = nonius ? nonius->getAxisTypeScheme() : scheme;
    m_colourA = current.cursorAColor;
    m_colourB = current.cursorBColor;

    // This also sets the column count to ten, so it comes before anything addresses header columns
    // 1 and 2.
    m_tree->setHeaderLabels({tr("通道"), tr("游标A值"), tr("游标B值"), tr("游标间最小值"), tr("游标间最大值"),
                             tr("游标间平均值"), tr("游标间有效值"), tr("游标间绝对差|A-B|"), tr("游标间峰峰值"),
                             tr("游标间标准差")});
    m_tree->headerItem()->setBackground(1, QBrush(current.cursorAColor, Qt::SolidPattern));
    m_tree->headerItem()->setBackground(2, QBrush(current.cursorBColor, Qt::SolidPattern));
    // Needs the labels, the header item and both stored colours, hence its place at the end.
    applyTextColours();
}

LAxisTypeDock::~LAxisTypeDock() = default;

void LAxisTypeDock::applyTextColours()
{
    // Each cursor's read-out in its cursor's hue, readable on the window; its column header's
    // text readable on the cursor's colour.
    const QColor a = LPlotTextColours::readable(m_colourA);
    const QColor b = LPlotTextColours::readable(m_colourB);
    // A readable colour of 60, 179, 113 gives rgb(60,179,113). The sheet is compared before it is
    // set, because setting one makes Qt restyle the label even when nothing differs.
    const QString sheetA = QStringLiteral("QLabel{color : rgb(%1,%2,%3)}").arg(a.red()).arg(a.green()).arg(a.blue());
    const QString sheetB = QStringLiteral("QLabel{color : rgb(%1,%2,%3)}").arg(b.red()).arg(b.green()).arg(b.blue());
    if (m_labelA->styleSheet() != sheetA)
        m_labelA->setStyleSheet(sheetA);
    if (m_labelB->styleSheet() != sheetB)
        m_labelB->setStyleSheet(sheetB);
    QTreeWidgetItem *header = m_tree->headerItem();
    const QColor onA = LPlotTextColours::textOn(m_colourA);
    const QColor onB = LPlotTextColours::textOn(m_colourB);
    if (header->foreground(1).color() != onA)
        header->setForeground(1, onA);
    if (header->foreground(2).color() != onB)
        header->setForeground(2, onB);
}

void LAxisTypeDock::changeEvent(QEvent *event)
{
    QDockWidget::changeEvent(event);
    // A theme change restyles every widget: the colours follow the new theme.
    if (event->type() == QEvent::StyleChange && m_labelA)
        applyTextColours();
}

void LAxisTypeDock::slot_noniusDataChanged()
{
    // The pointer clears itself when the nonius is destroyed; the last read-outs then stay on
    // show.
    if (!m_nonius)
        return;
    // The keys get six fixed decimals, so 1.5 reads 1.500000.
    m_labelA->setText(tr("游标A:%1").arg(QString::number(m_nonius->keyA(), 'f', 6)));
    m_labelB->setText(tr("游标B:%1").arg(QString::number(m_nonius->keyB(), 'f', 6)));
    m_labelDelta->setText(QStringLiteral("Δ:%1").arg(m_nonius->deltaKey()));
    m_labelBackward->setText(QStringLiteral("1/Δ:%1").arg(m_nonius->reciprocal()));

    // Rebuilt on every pass; the row the user picked and the scroll position stay.
    const int currentRow = m_tree->indexOfTopLevelItem(m_tree->currentItem());
    // Row and scroll position must be read before clear(), which deletes the items and leaves no
    // current one.
    const int scroll = m_tree->verticalScrollBar()->value();
    m_tree->clear();
    for (const S_CursorStatistics &st : m_nonius->statistics()) {
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(0, st.name);
        item->setData(0, Qt::DecorationRole, st.color);
        // The order must match the header labels: values[0] goes to column 1, values[8] to column
        // 9, as column 0 holds the name.
        const double values[] = {st.valueA, st.valueB, st.minimum, st.maximum, st.mean,
                                 st.rms, st.absDiff, st.peakToPeak, st.stdDev};
        for (int i = 0; i < 9; ++i)
            item->setText(i + 1, QString::number(values[i], 'f', 6));
    }
    for (int column = 0; column < m_tree->columnCount(); ++column)
        m_tree->resizeColumnToContents(column);
    // The pick is kept by position, not by graph. With row 3 picked and three rows left, the
    // indices end at 2 and no row is restored.
    if (currentRow >= 0 && currentRow < m_tree->topLevelItemCount())
        m_tree->setCurrentItem(m_tree->topLevelItem(currentRow));
    // Comes last because making an item current can itself scroll the tree; the scroll bar clamps
    // a value beyond its range.
    m_tree->verticalScrollBar()->setValue(scroll);
}
