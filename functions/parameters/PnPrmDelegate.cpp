/*
 * Paints register cells with a grid and acts as go-between for editing: the view calls the
 * delegate, which finds the source tree item behind the proxy index and passes the call to the
 * PnPrmItem owning it. The row thus decides which editor a column gets, how it is filled and how
 * its entry is taken back. Indexes that lead to no row get no editor.
 */
#include "functions/parameters/PnPrmDelegate.h"

#include "app/api/Theme.h"
#include "device/model/PnPrmItem.h"
#include "device/model/RegisterRows.h"
#include "device/widgets/FormFields.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QPainter>

namespace {

PnPrmItem *rowOf(const LTreeItem *item)
{
    return qobject_cast<PnPrmItem *>(RegisterRows::rowOf(item));
}

} // namespace

PnPrmDelegate::PnPrmDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Looks through exactly one proxy: an index taken straight from the tree model, or through two
// stacked proxies, gives null.
LTreeItem *PnPrmDelegate::sourceItem(const QModelIndex &index)
{
    if (!index.isValid())
        return nullptr;
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
    const auto *tree = proxy ? qobject_cast<const LTreeModel *>(proxy->sourceModel()) : nullptr;
    if (!tree)
        return nullptr;
    const QModelIndex source = proxy->mapToSource(index);
    return source.isValid() ? tree->itemFromIndex(source) : nullptr;
}

void PnPrmDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    // The style paints the selection over a selected cell's state fill: its text reads on
    // the selection colour, whatever the fill.
    if (opt.state & QStyle::State_Selected) {
        const QColor text =
            readableOn(opt.palette.color(QPalette::HighlightedText), opt.palette.color(QPalette::Highlight));
        // Both groups are set so that the text keeps its colour when the view loses the focus.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            opt.palette.setColor(group, QPalette::HighlightedText, text);
            opt.palette.setColor(group, QPalette::Text, text);
        }
    }
    QStyledItemDelegate::paint(painter, opt, index);
    // The painter is shared with the cells drawn after this one, so the pen change is undone at
    // the end.
    painter->save();
    const QColor grid = appQssTheme() == QLatin1String("Dark") ? Qt::black : Qt::white;
    painter->setPen(QPen(grid, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A one pixel pen draws one pixel beyond the rectangle's width and height; for a cell of 100
    // by 30 the outline of 99 by 29 ends exactly on its last pixels.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

QSize PnPrmDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(RowHeight);
    return size;
}

QWidget *PnPrmDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    LTreeItem *item = sourceItem(index);
    PnPrmItem *row = rowOf(item);
    if (!row)
        return nullptr;
    // The row gets no parent widget to build under, so the editor is placed under the view's
    // parent widget afterwards.
    QWidget *editor = row->createEditor(index.column(), item);
    if (!editor)
        return nullptr;
    editor->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    editor->setParent(parent);
    // This method is const while an event filter must be a non-const object, hence the cast.
    editor->installEventFilter(const_cast<PnPrmDelegate *>(this));
    return editor;
}

void PnPrmDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    LTreeItem *item = sourceItem(index);
    if (PnPrmItem *row = rowOf(item))
        row->setEditorData(index.column(), item, editor);
}

void PnPrmDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    LTreeItem *item = sourceItem(index);
    // The model argument is unused: the row itself takes the entry over from the editor.
    if (PnPrmItem *row = rowOf(item))
        row->setModelData(index.column(), item, editor);
}

void PnPrmDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const LTreeItem *item = sourceItem(index);
    if (!item || !editor)
        return;
    QRect rect = option.rect;
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (combo) {
        // A list is sized by its longest entry plus a fifth, not by the cell: 200 pixels of text
        // give 240, while 450 give 540 and are cut to 500 below. Other editors keep the cell's
        // width up to that limit.
        qreal widest = 0;
        const QFontMetricsF metrics(combo->font());
        for (int i = 0; i < combo->count(); ++i)
            widest = qMax(widest, metrics.boundingRect(combo->itemText(i)).width());
        rect.setWidth(int(widest * 1.2));
    }
    rect.setWidth(qMin(rect.width(), MaxEditorWidth));
    // A field's list opens below its cell.
    if (combo && item->type == RegisterRows::BitRow)
        rect.moveTop(rect.y() + option.rect.height());
    editor->setGeometry(rect);
}

void PnPrmDelegate::commitOpenEditor(QAbstractItemView *view)
{
    // Compares the view's general delegate; a view that uses this one only for single columns is
    // left alone.
    if (!view || view->itemDelegate() != this)
        return;
    QWidget *editor = view->indexWidget(view->currentIndex());
    if (!editor)
        return;
    // An editor made of several fields has to finish the entry in progress first, or the commit
    // would miss it.
    if (auto *fields = editor->findChild<FormFields *>(QString(), Qt::FindDirectChildrenOnly))
        fields->endEntry(editor);
    // Commit comes before close, since closing discards the editor and the entry with it.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}
