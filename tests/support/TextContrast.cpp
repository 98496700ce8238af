/*
 * Finds the texts that can be seen in a widget tree and measures how well they stand out in a
 * rendered image. visibleTextSpots picks a function for each widget by its class; that function
 * works out the text's box from the style and the font metrics and hands it to Collector::add,
 * which cuts it to what is in sight or drops it. The boxes are in the root's coordinates, so
 * measureText needs an image whose pixels match them. It knows nothing of widgets and judges by
 * pixel colours alone, which is why the boxes are kept clear of borders and icons. focusChange
 * compares two pictures of a widget in the same spirit, without and with the focus.
 */
#include "tests/support/TextContrast.h"

#include "app/api/Theme.h"
#include "widgets/TextScroll.h"

#include <qcustomplot.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>
#include <QTreeView>

#include <functional>

namespace contrast {

namespace {

// Limits the cells in sight that one view may report. Cells out of sight do not use it up.
constexpr int kMaxCellsPerView = 4000;

// Turns boxes in widget coordinates into spots in root coordinates. The scroll bars are recorded
// once, in the constructor, so nothing may scroll or change its layout while a collector is in
// use. It holds the output list by reference, and that list has to outlive it.
class Collector
{
public:
    Collector(QWidget *root, QList<TextSpot> &out) : m_root(root), m_out(out)
    {
        // Scroll bars may lie over the edge of a view or scroll area: text under them is not seen.
        for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
            // Only what of a bar is in sight: one scrolled out of view hides nothing.
            const QRect seen = bar->isVisible() ? bar->visibleRegion().boundingRect() : QRect();
            if (!seen.isEmpty())
                m_bars.append(QRect(bar->mapTo(root, seen.topLeft()), seen.size()));
        }
    }

    // rect in w's coordinates; cut to what of w can be seen.
    void add(QWidget *w, const QString &text, const QRect &rect)
    {
        if (text.trimmed().isEmpty() || rect.isEmpty())
            return;
        // Of a box 100 wide and 16 high, at least 50 by 12 pixels must be in sight. The region's
        // bounding rectangle is used, so a widget lying over the middle of the text does not
        // shorten it.
        const QRect seen = rect & w->visibleRegion().boundingRect();
        // Scrolled mostly out of view: what is left may hold no stroke of the text. A line cut
        // through its height keeps its strokes only when most of it shows (a "-" sits below the
        // middle of its box).
        if (seen.width() * 2 < rect.width() || seen.height() * 4 < rect.height() * 3 || seen.width() < 2 ||
            seen.height() < 2)
            return;
        QRect inRoot(w->mapTo(m_root, seen.topLeft()), seen.size());
        for (const QRect &bar : qAsConst(m_bars)) {
            if (!inRoot.intersects(bar))
                continue;
            // Keep the part above or left of the bar.
            if (bar.width() > bar.height())
                inRoot.setBottom(qMin(inRoot.bottom(), bar.top() - 1));
            else
                inRoot.setRight(qMin(inRoot.right(), bar.left() - 1));
        }
        // Measured against the part that was in sight before the bars were cut off. A text at x 80
        // to 119 with a vertical bar from 110 keeps 30 of 40 pixels and stays; with the bar from
        // 90 it keeps 10 and is dropped.
        if (inRoot.width() * 2 < seen.width() || inRoot.height() * 2 < seen.height() || inRoot.width() < 2 ||
            inRoot.height() < 2)
            return;
        m_out.append({w, text, inRoot});
    }

    // The text's own box when drawn into area with these flags.
    static QRect textBox(const QFontMetrics &fm, const QRect &area, int flags, const QString &text)
    {
        // The pixel added on each side leaves room for strokes that touch the box. Cutting to the
        // area keeps a text too long for its place from reaching into its neighbours, and an empty
        // area gives an empty box, which add() drops.
        return fm.boundingRect(area, flags, text).adjusted(-1, -1, 1, 1) & area;
    }

private:
    QWidget *m_root;
    QList<TextSpot> &m_out;
    QList<QRect> m_bars;
};

void label(Collector &c, QLabel *l)
{
    if (l->text().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull())
        return;
    // With Qt::AutoText the label itself decides by the content, so the same Qt test is asked
    // here. Taken as plain text, markup would be measured with its tags and give a box of the
    // wrong width.
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    const QString plain = rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text();
    const int m = l->margin();
    const QRect area = l->contentsRect().adjusted(m, m, -m, -m);
    // The layout of rich text is not worked out again; the whole contents area stands for it.
    if (rich) {
        c.add(l, plain, area);
        return;
    }
    const int flags = int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    c.add(l, plain, Collector::textBox(l->fontMetrics(), area, flags, plain));
}

// Text of a button with an icon beside it: the right part of the centred icon-and-text block.
QRect besideIcon(const QRect &area, const QFontMetrics &fm, const QString &text, const QSize &icon)
{
    const int textWidth = fm.horizontalAdvance(text);
    // The block is the icon, a gap of 4 and the text. With an area from x 3, 94 wide, an icon of
    // 16 and a text of 40, the block is 60 wide and starts at 20, so the text starts at 40.
    const int block = icon.width() + 4 + textWidth;
    const int left = area.left() + (area.width() - block) / 2 + icon.width() + 4;
    // A block wider than the area would start left of it, hence the cut to the area at the end.
    return Collector::textBox(fm, QRect(left, area.top(), textWidth + 2, area.height()), Qt::AlignCenter, text) &
           area;
}

void button(Collector &c, QAbstractButton *b)
{
    const QString text = b->text();
    if (text.isEmpty())
        return;
    const QFontMetrics fm = b->fontMetrics();
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = text;
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
        // The style's contents rectangle leaves out the indicator, whose colours would otherwise
        // be measured as if they were text.
        const QStyle::SubElement e =
            qobject_cast<QCheckBox *>(b) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        const QRect area = b->style()->subElementRect(e, &opt, b);
        c.add(b, text, Collector::textBox(fm, area, Qt::AlignLeft | Qt::AlignVCenter, text));
        return;
    }
    // Inside the border a style sheet may draw.
    const QRect area = b->rect().adjusted(3, 3, -3, -3);
    if (auto *tool = qobject_cast<QToolButton *>(b)) {
        const Qt::ToolButtonStyle style = tool->toolButtonStyle();
        const bool hasIcon = !tool->icon().isNull();
        // Without an icon Qt draws the text even in this style, so such a button goes on to the
        // centred case below.
        if (style == Qt::ToolButtonIconOnly && hasIcon)
            return;
        // The icon takes the upper part, so the text is looked for along the bottom edge.
        if (hasIcon && style == Qt::ToolButtonTextUnderIcon) {
            c.add(b, text, Collector::textBox(fm, area, Qt::AlignHCenter | Qt::AlignBottom, text));
            return;
        }
        if (hasIcon && style == Qt::ToolButtonTextBesideIcon) {
            // Drawn left-aligned after the icon; the padding before the icon is not known, so
            // the box starts a little later (its first strokes may be left out, never the icon).
            const int left = area.left() + 8 + tool->iconSize().width() + 4;
            const QRect after(left, area.top(), area.right() - left + 1, area.height());
            c.add(b, text, Collector::textBox(fm, after, Qt::AlignLeft | Qt::AlignVCenter, text));
            return;
        }
        c.add(b, text, Collector::textBox(fm, area, Qt::AlignCenter, text));
        return;
    }
    if (!b->icon().isNull()) {
        c.add(b, text, besideIcon(area, fm, text, b->iconSize()));
        return;
    }
    // With Qt::TextShowMnemonic the ampersand that marks a shortcut is not counted in the width,
    // just as it is not drawn.
    c.add(b, text, Collector::textBox(fm, area, Qt::AlignCenter | Qt::TextShowMnemonic, text));
}

void lineEdit(Collector &c, QLineEdit *e)
{
    // The text as displayed, so a password field gives its mask characters. A placeholder is not
    // measured, since the displayed text is empty then.
    const QString text = e->displayText();
    if (text.isEmpty())
        return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QMargins margins = e->textMargins();
    const QRect area = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(margins);
    // In a right-to-left layout a left alignment is mirrored to the right unless it is absolute,
    // and the box has to move with it. Only the horizontal part is used; the text is taken as
    // centred in height.
    const Qt::Alignment align = QStyle::visualAlignment(e->layoutDirection(), e->alignment());
    const int flags = int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    c.add(e, text, Collector::textBox(e->fontMetrics(), area, flags, text));
}

void comboBox(Collector &c, QComboBox *box)
{
    if (box->isEditable())
        return; // its line edit is a widget of its own
    const QString text = box->currentText();
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = false;
    opt.currentText = text;
    opt.frame = box->hasFrame();
    // The edit field leaves out the frame and the arrow. An empty current text needs no check here
    // because add() drops it.
    const QRect area = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    c.add(box, text, Collector::textBox(box->fontMetrics(), area, Qt::AlignLeft | Qt::AlignVCenter, text));
}

void groupBox(Collector &c, QGroupBox *g)
{
    if (g->title().isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    // The style places the label by the parts it is told of: without the check box flag, the title
    // of a checkable group would be looked for where the indicator is drawn.
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect area = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    c.add(g, g->title(), area);
}

void tabBar(Collector &c, QTabBar *bar)
{
    for (int i = 0; i < bar->count(); ++i) {
        const QString text = bar->tabText(i);
        if (text.isEmpty() || !bar->isTabVisible(i))
            continue;
        // The inset keeps the tab's border out of the box. measureText takes the colour that
        // contrasts most with the background, so a strong border line would pass for the text.
        const QRect tab = bar->tabRect(i).adjusted(3, 3, -3, -3);
        QRect area = tab;
        if (!bar->tabIcon(i).isNull())
            area = besideIcon(tab, bar->fontMetrics(), text, bar->iconSize());
        else
            area = Collector::textBox(bar->fontMetrics(), tab, Qt::AlignCenter, text);
        c.add(bar, text, area);
    }
}

void header(Collector &c, QHeaderView *h)
{
    QAbstractItemModel *model = h->model();
    if (!model)
        return;
    QWidget *viewport = h->viewport();
    // Goes by position on the screen, while the model and the size queries want the logical index;
    // the two differ once sections have been moved.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (h->isSectionHidden(logical))
            continue;
        const QString text = model->headerData(logical, h->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        // Already takes the scroll offset into account: a section scrolled out to the left has a
        // negative position, and add() cuts or drops it.
        const int pos = h->sectionViewportPosition(logical);
        const int size = h->sectionSize(logical);
        QRect section = h->orientation() == Qt::Horizontal ? QRect(pos, 0, size, viewport->height())
                                                             : QRect(0, pos, viewport->width(), size);
        // The model's alignment for the section wins over the header's default, as it does when
        // the section is painted.
        const QVariant alignment = model->headerData(logical, h->orientation(), Qt::TextAlignmentRole);
        const int flags = alignment.isValid() ? alignment.toInt() : int(h->defaultAlignment());
        const QRect area = Collector::textBox(h->fontMetrics(), section.adjusted(3, 1, -3, -1), flags, text);
        c.add(viewport, text, area);
    }
}

// Visits the cells row by row and goes down into a tree's expanded rows. For each cell in sight it
// fills in a style option as a delegate would, so the style can tell where the text sits beside an
// icon or a check box. The spots name the viewport as their widget, because the cells are painted
// there and their rectangles use its coordinates.
void itemView(Collector &c, QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return;
    QWidget *viewport = view->viewport();
    const QRect seen = viewport->rect();
    auto *tree = qobject_cast<QTreeView *>(view);
    int budget = kMaxCellsPerView;
    // A std::function because the lambda calls itself. The budget is shared by all levels, so
    // running out deep in a tree also ends the loops of the rows above.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = model->rowCount(parent);
        const int columns = model->columnCount(parent);
        for (int row = 0; row < rows && budget > 0; ++row) {
            for (int column = 0; column < columns && budget > 0; ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QRect cell = view->visualRect(index) & seen;
                if (cell.isEmpty())
                    continue;
                // Counted before the text is fetched, so cells in sight without text use up the
                // budget too.
                --budget;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                QStyleOptionViewItem opt;
                opt.initFrom(viewport);
                opt.rect = view->visualRect(index);
                opt.text = text;
                opt.font = view->font();
                opt.fontMetrics = view->fontMetrics();
                opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
                opt.features = QStyleOptionViewItem::HasDisplay;
                // An icon or a check box moves the text to the side. Without these flags the box
                // would cover it, and its colours could be taken for the text's.
                if (index.data(Qt::DecorationRole).isValid())
                    opt.features |= QStyleOptionViewItem::HasDecoration;
                if (index.data(Qt::CheckStateRole).isValid())
                    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
                const QVariant alignment = index.data(Qt::TextAlignmentRole);
                opt.displayAlignment =
                    alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft | Qt::AlignVCenter;
                // The whole cell's text box: add() decides whether enough of it is in view.
                const QRect area = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
                c.add(viewport, text,
                      Collector::textBox(view->fontMetrics(), area, int(opt.displayAlignment), text));
            }
            const QModelIndex first = model->index(row, 0, parent);
            // The first column carries the branches of a tree view, so it is the one asked. Other
            // views stay on the top level.
            if (tree && tree->isExpanded(first) && model->hasChildren(first))
                walk(first);
        }
    };
    walk(QModelIndex());
}

// A run of a block's text in one colour of its own: where it starts and ends in the document.
struct ColourRun
{
    // from is the first character and to is one past the last, both as positions in the whole
    // document and not in the block.
    int from;
    int to;
    QString text;
};

// The runs of a block that differ in colour; empty when the whole block has one colour, so that
// a red word after a black time stamp is measured on its own and not hidden by the black.
QList<ColourRun> colourRuns(const QTextBlock &block)
{
    QList<ColourRun> runs;
    QList<QColor> colours;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        // An invalid colour stands for text without a colour of its own, so neighbouring fragments
        // of that kind compare equal and join.
        const QColor colour = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor();
        // Fragments also split where only the font changes: a bold word in the same colour
        // lengthens the run and does not start one. A plain time stamp followed by a red word
        // gives two runs.
        if (!colours.isEmpty() && colours.last() == colour) {
            runs.last().to = fragment.position() + fragment.length();
            runs.last().text += fragment.text();
        } else {
            runs.append({fragment.position(), fragment.position() + fragment.length(), fragment.text()});
            colours.append(colour);
        }
    }
    if (runs.size() < 2)
        runs.clear();
    return runs;
}

// Serves QTextEdit and QPlainTextEdit, which have no text class in common but offer the same
// cursor functions. It starts at the block in the viewport's top left corner and stops at the
// first one below the lower edge, so a long log costs only what is in sight.
template <class Edit>
void textLines(Collector &c, Edit *edit)
{
    QWidget *viewport = edit->viewport();
    const QRect seen = viewport->rect();
    QTextBlock block = edit->cursorForPosition(QPoint(0, 0)).block();
    for (; block.isValid(); block = block.next()) {
        QTextCursor start(block);
        QTextCursor end(block);
        end.movePosition(QTextCursor::EndOfBlock);
        const QRect first = edit->cursorRect(start);
        const QRect last = edit->cursorRect(end);
        if (first.top() > seen.bottom())
            break;
        if (block.text().trimmed().isEmpty())
            continue;
        const QList<ColourRun> runs = colourRuns(block);
        if (runs.isEmpty()) {
            // Runs from the start of the block to the right edge of the viewport and down over all
            // its wrapped lines. The cursor at the end of the block may stand on a shorter last
            // line, so its x is no use as the right edge.
            const QRect line(first.left(), first.top(), seen.width() - first.left(), last.bottom() - first.top() + 1);
            c.add(viewport, block.text(), line & seen);
            continue;
        }
        for (const ColourRun &run : runs) {
            if (run.text.trimmed().isEmpty())
                continue;
            QTextCursor from(edit->document());
            from.setPosition(run.from);
            QTextCursor to(edit->document());
            to.setPosition(run.to);
            // The cursor rectangles at both ends give the x range of the run; their tops tell
            // whether it stays on one line.
            const QRect a = edit->cursorRect(from);
            const QRect b = edit->cursorRect(to);
            // A run wrapped over lines: its first line from where it starts.
            const QRect box = a.top() == b.top() ? QRect(QPoint(a.left(), a.top()), QPoint(b.left(), b.bottom()))
                                                 : QRect(a.left(), a.top(), seen.width() - a.left(), a.height());
            c.add(viewport, run.text, box & seen);
        }
    }
}

void textScroll(Collector &c, TextScroll *banner)
{
    const QString text = banner->text();
    if (text.trimmed().isEmpty())
        return;
    if (banner->step() != 0) {
        // The whole banner is given because the position of a moving text changes between this
        // call and the picture.
        c.add(banner, text, banner->rect()); // moving: wherever it is now
        return;
    }
    const QFontMetrics fm(banner->textFont());
    const int width = fm.horizontalAdvance(text);
    // A text wider than the banner starts left of it: 260 pixels in a banner of 200 give a left
    // edge of -30, and the cut to the banner's rectangle leaves 0 to 199.
    const QRect area((banner->width() - width) / 2, 1, width, banner->height() - 2);
    c.add(banner, text, Collector::textBox(fm, area, Qt::AlignCenter, text) & banner->rect());
}

// Texts a plot paints among its items (cursor labels, notes), each in its box less its padding.
void plotTexts(Collector &c, QCustomPlot *plot)
{
    for (int i = 0; i < plot->itemCount(); ++i) {
        auto *item = qobject_cast<QCPItemText *>(plot->item(i));
        if (!item || !item->realVisibility() || item->text().trimmed().isEmpty())
            continue;
        // The two anchors are in the plot's pixel coordinates, which are also those of the widget
        // that add() gets.
        QRectF box = QRectF(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition()).normalized();
        const QMargins pad = item->padding();
        box.adjust(pad.left(), pad.top(), -pad.right(), -pad.bottom());
        // The same limits as in add(), applied here because add() knows only the widget's region
        // and not the axis rectangle inside the plot that clips the item.
        if (item->clipToAxisRect() && item->clipAxisRect()) {
            // Mostly cut by its axis rect: what is left may hold no stroke of the text.
            const QRectF seen = box & QRectF(item->clipAxisRect()->rect());
            if (seen.width() * 2 < box.width() || seen.height() * 4 < box.height() * 3)
                continue;
            box = seen;
        }
        c.add(plot, item->text(), box.toAlignedRect());
    }
}

void progressBar(Collector &c, QProgressBar *bar)
{
    if (!bar->isTextVisible() || bar->text().isEmpty())
        return;
    // A style sheet's text-align may move the text from where the bar's own alignment puts it.
    const QRect area = bar->rect().adjusted(3, 3, -3, -3);
    const QRect own = Collector::textBox(bar->fontMetrics(), area, int(bar->alignment()) | Qt::AlignVCenter, bar->text());
    const QRect centred = Collector::textBox(bar->fontMetrics(), area, Qt::AlignCenter, bar->text());
    // Both places are covered, so the text is in the box whichever of the two holds.
    c.add(bar, bar->text(), own.united(centred));
}

} // namespace

QList<TextSpot> visibleTextSpots(QWidget *root)
{
    QList<TextSpot> out;
    if (!root || !root->isVisible())
        return out;
    Collector c(root, out);
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren does not return the root itself, which may be a label or a button too.
    widgets.prepend(root);
    for (QWidget *w : qAsConst(widgets)) {
        // A view's own region is empty where its viewport covers it whole: the viewport counts.
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        const QWidget *painted = area && area->viewport() ? area->viewport() : w;
        // A child that is a window of its own, such as a dialog, is left out: it is not painted
        // into the root's picture.
        if (!w->isVisible() || w->window() != root->window() || painted->visibleRegion().isEmpty())
            continue;
        // The first match wins, so the order matters where one class derives from another: a
        // QHeaderView is also a QAbstractItemView and would be walked as a table if that were
        // asked first.
        if (auto *banner = qobject_cast<TextScroll *>(w))
            textScroll(c, banner);
        else if (auto *plot = qobject_cast<QCustomPlot *>(w))
            plotTexts(c, plot);
        else if (auto *l = qobject_cast<QLabel *>(w))
            label(c, l);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            button(c, b);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            lineEdit(c, e);
        else if (auto *box = qobject_cast<QComboBox *>(w))
            comboBox(c, box);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            groupBox(c, g);
        else if (auto *bar = qobject_cast<QTabBar *>(w))
            tabBar(c, bar);
        else if (auto *h = qobject_cast<QHeaderView *>(w))
            header(c, h);
        else if (auto *view = qobject_cast<QAbstractItemView *>(w))
            itemView(c, view);
        else if (auto *te = qobject_cast<QTextEdit *>(w))
            textLines(c, te);
        else if (auto *pe = qobject_cast<QPlainTextEdit *>(w))
            textLines(c, pe);
        else if (auto *p = qobject_cast<QProgressBar *>(w))
            progressBar(c, p);
    }
    return out;
}

// Takes the most frequent colour in the rectangle as the background and, of the others, the one
// with the highest contrast to it as the text. Smoothed edges have colours between the two and so
// do not win. This holds while the background is plain and covers more pixels than any single text
// colour; a gradient splits it into many small counts.
Measure measureText(const QImage &image, const QRect &rect)
{
    // A rectangle wholly outside the image leaves nothing to count: the background is then black,
    // the text equals it and the ratio keeps its initial value.
    const QRect r = rect & image.rect();
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    Measure m;
    m.background = QColor::fromRgb(background);
    m.text = m.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // A colour on a single pixel is no stroke. Among 300 white, 40 black and 19 grey pixels
        // and 1 red one, white is the background and black the text, and red is not looked at.
        if (it.value() < 2)
            continue;
        const double ratio = contrastRatio(QColor::fromRgb(it.key()), m.background);
        if (ratio > m.ratio) {
            m.ratio = ratio;
            m.text = QColor::fromRgb(it.key());
        }
    }
    return m;
}

double renderedContrast(const QImage &image, const QRect &rect)
{
    return measureText(image, rect).ratio;
}

// Tells whether a colour shown on a background is an acceptable form of the chosen one. A choice
// that reaches 4.5 by itself has to be shown unchanged; any other may become lighter or darker
// until it does, but has to keep its hue.
bool isReadableVariant(const QColor &shown, const QColor &chosen, const QColor &background)
{
    if (contrastRatio(chosen, background) >= 4.5)
        return shown.rgb() == chosen.rgb();
    // Hue -1 is grey: a grey stays grey.
    const int hue = chosen.hslHue();
    const int shownHue = shown.hslHue();
    // Hue is an angle, so the shorter way round counts: 359 and 1 are 358 apart one way and 2 the
    // other, which is within the 3 degrees allowed.
    const bool sameHue = hue < 0 ? shownHue < 0 : shownHue >= 0 && qMin(qAbs(hue - shownHue), 360 - qAbs(hue - shownHue)) <= 3;
    return sameHue && contrastRatio(shown, background) >= 4.5;
}

// Counts the pixels in and just around a widget that change clearly, by a contrast of 3 or more,
// when it gets the focus; 0 means the focus cannot be seen. The window has to be active, since Qt
// gives a widget the focus only there, and other must be able to take the focus so that the first
// picture shows stop without it.
int focusChange(QWidget *window, QWidget *stop, QWidget *other)
{
    other->setFocus(Qt::TabFocusReason);
    // Scrolled into view, as a user scrolls to what the Tab key reached: in a scroll area, and
    // in a view whose cell holds it.
    for (QWidget *p = stop->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(p)) {
            scroll->ensureWidgetVisible(stop, 8, 8);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(p)) {
            // Searches the model for the cell whose widget is stop or contains it, as the view
            // offers no way from a widget to its index.
            std::function<void(const QModelIndex &)> find = [&](const QModelIndex &parent) {
                QAbstractItemModel *m = view->model();
                for (int r = 0; m && r < m->rowCount(parent); ++r)
                    for (int c = 0; c < m->columnCount(parent); ++c) {
                        const QModelIndex i = m->index(r, c, parent);
                        QWidget *cell = view->indexWidget(i);
                        if (cell && (cell == stop || cell->isAncestorOf(stop))) {
                            view->scrollTo(i);
                            // Across a wide cell too.
                            QScrollBar *across = view->horizontalScrollBar();
                            // Worked out after scrollTo, which may have moved the widget. In a
                            // view that scrolls by pixels, a left edge at 480 in a viewport 400
                            // wide moves the bar on by 472 and leaves the widget 8 pixels from the
                            // edge.
                            const QRect at(stop->mapTo(view->viewport(), QPoint(0, 0)), stop->size());
                            if (at.right() > view->viewport()->width() || at.left() < 0)
                                across->setValue(across->value() + at.left() - 8);
                        }
                        // Children are looked for under column 0 only, where models keep them by
                        // convention.
                        if (c == 0 && m->hasChildren(i))
                            find(i);
                    }
            };
            find(view->rootIndex());
        }
    }
    // Lets the event loop carry out the scrolling and the repaint before the picture is taken.
    QTest::qWait(20);
    // The margin of 4 takes in a focus frame drawn outside the widget. The area is fixed once for
    // both pictures, so equal coordinates mean the same spot.
    const QRect area =
        QRect(stop->mapTo(window, QPoint(0, 0)), stop->size()).adjusted(-4, -4, 4, 4).intersected(window->rect());
    const QImage without = window->grab(area).toImage();
    stop->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    const QImage with = window->grab(area).toImage();
    int changed = 0;
    const QRect inside = with.rect().intersected(without.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (contrastRatio(with.pixelColor(x, y), without.pixelColor(x, y)) >= 3.0)
                ++changed;
    return changed;
}

// Matches a part of the text, with regard to case. One text on several widgets gives several
// spots, in the order of the walk.
QList<TextSpot> spotsWith(QWidget *root, const QString &text)
{
    QList<TextSpot> out;
    for (const TextSpot &spot : visibleTextSpots(root))
        if (spot.text.contains(text))
            out << spot;
    return out;
}

QString describe(const TextSpot &spot)
{
    // Read through the spot's guarded pointer: a widget deleted since the collection gives null
    // and is reported as gone.
    QWidget *w = spot.widget.data();
    QString owner = w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("(gone)");
    // A view's cell reports its view, not the viewport.
    if (w && w->objectName() == QLatin1String("qt_scrollarea_viewport") && w->parentWidget())
        owner = QString::fromLatin1(w->parentWidget()->metaObject()->className());
    if (w && !w->objectName().isEmpty() && w->objectName() != QLatin1String("qt_scrollarea_viewport"))
        owner += QLatin1Char('#') + w->objectName();
    // Line breaks and runs of blanks become single blanks before the cut at 40 characters, which
    // keeps the message on one line. A label named title gives QLabel#title 'Speed'.
    QString text = spot.text.simplified();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return QStringLiteral("%1 '%2'").arg(owner, text);
}

} // namespace contrast
