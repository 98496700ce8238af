/*
 * Turns edits in a channel settings tree into changes of an oscilloscope device's channel set and
 * its curves. A row knows its device and channel key and reads the set from the model whenever it
 * needs it. The delegate finds the row behind an index and passes creating, loading and saving of
 * editors on to it. Saving changes one channel in a local set, updates the cell, and lets store()
 * hand the set to the model, start the calculation and replot. Visibility takes a shorter path:
 * setData() switches the graphs directly and stores nothing.
 */
#include "oscilloscope/settings/OscChSettingItems.h"

#include "oscilloscope/model/OscColorMap.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "plot/LGraph.h"
#include "widgets/LTreeModel.h"

#include <QComboBox>
#include <QDoubleSpinBox>

namespace {

constexpr double kOffsetLimit = 999999999;

QStringList emptyTexts(int n)
{
    QStringList t;
    for (int i = 0; i < n; ++i)
        t << QString();
    return t;
}

void showColour(LTreeItem *item, int column, const QColor &colour)
{
    // The lookup runs backwards, from colour to palette name. A colour outside the palette gives
    // an empty name, and the empty QVariant then clears the cell's background.
    const QString name = g_OscColorMap.key(colour, QString());
    // The qualified call goes straight to the base class and skips the override in OscChannelItem,
    // which would treat the write as a possible change of visibility.
    item->LTreeItem::setData(column, Qt::DisplayRole, name);
    item->LTreeItem::setData(column, Qt::BackgroundRole, name.isEmpty() ? QVariant() : QVariant(colour));
}

QComboBox *colourEditor(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    for (const QString &name : g_OscColorMap.keys())
        box->addItem(name);
    // Puts a swatch of the colour beside its name in the list.
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, g_OscColorMap.value(box->itemText(i)), Qt::DecorationRole);
    return box;
}

QDoubleSpinBox *numberEditor(QWidget *parent, double lower)
{
    auto *box = new QDoubleSpinBox(parent);
    // A QDoubleSpinBox starts with the range 0 to 99.99 and clamps to it, so without this larger
    // or negative offsets could not be entered.
    box->setRange(lower, kOffsetLimit);
    return box;
}

void setColourEditor(QWidget *editor, const QColor &colour)
{
    // colourEditor() adds the names in the order of keys(), so a position in keys() is also the
    // box's index. An index of -1 selects nothing; chosenColour() then returns an invalid colour
    // and saving changes nothing.
    if (auto *box = qobject_cast<QComboBox *>(editor))
        box->setCurrentIndex(g_OscColorMap.keys().indexOf(g_OscColorMap.key(colour, QString())));
}

// The palette colour the editor selects; invalid when nothing is selected.
QColor chosenColour(QWidget *editor)
{
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!box || box->currentIndex() < 0)
        return QColor();
    return g_OscColorMap.value(box->currentText());
}

// The flag tells a real 0.0 from an editor of the wrong type, for which 0.0 is also returned.
double number(QWidget *editor, bool *ok)
{
    auto *box = qobject_cast<QDoubleSpinBox *>(editor);
    *ok = box != nullptr;
    return box ? box->value() : 0.0;
}

} // namespace

QString oscAxisText(int axis)
{
    // Axis 0 gives 轴A and axis 3 gives 轴D; -1 or 4 gives 轴?.
    if (axis >= 0 && axis < 4)
        return QStringLiteral("轴") + QChar('A' + axis);
    return QStringLiteral("轴?");
}

// ---- shared ---------------------------------------------------------------------------------

OscChannelItem::OscChannelItem(LTreeModel *treeModel, int columns, int device, quint32 key, OscilloscopeModel *model)
    : LTreeItem(treeModel, emptyTexts(columns), 1), m_device(device), m_key(key), m_model(model)
{
}

bool OscChannelItem::readSet(S_OscDeviceSet &set) const
{
    // m_filled is tested first. The row constructors set it only after finding a model and reading
    // the device, so a row without a model never gets as far as the pointer.
    return m_filled && m_model->getDeviceObj(m_device, set);
}

void OscChannelItem::store(const S_OscDeviceSet &set)
{
    // The set must be handed over first, so that the calculation and the replot start with the
    // edit in place.
    m_model->setDeviceObj(m_device, set);
    m_model->startOscCalculate();
    m_model->replot();
}

void OscChannelItem::setData(int column, int role, const QVariant &value)
{
    // The base class stores the value for any column; only the visible column goes on to the
    // curves. Qt::Checked is 2 and Qt::Unchecked 0, so toBool() yields shown or hidden.
    LTreeItem::setData(column, role, value);
    S_OscDeviceSet set;
    if (column == visibleColumn() && readSet(set))
        showCurves(set, value.toBool());
}

// ---- value rows ----------------------------------------------------------------------------

OscValueItem::OscValueItem(LTreeModel *treeModel, int device, quint32 key, OscilloscopeModel *model)
    : OscChannelItem(treeModel, ColumnCount, device, key, model)
{
    S_OscDeviceSet set;
    // Without a model or a known device the row keeps its empty texts, gets no editable columns
    // and stays unfilled, so later edits do nothing.
    if (!m_model || !m_model->getDeviceObj(device, set))
        return;
    const S_OscValueChannel ch = set.valueChannels.value(key);
    LTreeItem::setData(Name, Qt::DisplayRole, tr("%1-%2").arg(oscAxisText(ch.axis), ch.Names.getName()));
    LTreeItem::setData(Unit, Qt::DisplayRole, ch.Unit);
    LTreeItem::setData(Visible, Qt::CheckStateRole, Qt::Checked);
    showColour(this, Colour, ch.color);
    LTreeItem::setData(XOffset, Qt::DisplayRole, ch.xOffset);
    LTreeItem::setData(YOffset, Qt::DisplayRole, ch.yOffset);
    LTreeItem::setData(Scale, Qt::DisplayRole, ch.scale);
    // Runs over the enum values, so a column added between Visible and Scale becomes editable too.
    for (int c = Visible; c <= Scale; ++c)
        setColumnEditable(c, true);
    m_filled = true;
}

void OscValueItem::showCurves(const S_OscDeviceSet &set, bool visible)
{
    const S_OscValueChannel ch = set.valueChannels.value(m_key);
    // The two graphs are tested separately, as a channel may have one without the other.
    if (ch.timeGraph)
        ch.timeGraph->setVisible(visible);
    if (ch.freqGraph)
        ch.freqGraph->setVisible(visible);
}

QWidget *OscValueItem::createEditor(int column, QWidget *parent) const
{
    switch (column) {
    case Colour:
        return colourEditor(parent);
    case XOffset:
    case YOffset:
        return numberEditor(parent, -kOffsetLimit);
    case Scale:
        // A scale cannot be negative, while offsets may go either way.
        return numberEditor(parent, 0);
    default:
        return nullptr;
    }
}

void OscValueItem::setEditorData(QWidget *editor, int column) const
{
    S_OscDeviceSet set;
    if (!readSet(set))
        return;
    // Loads the editor from the model's set, not from the cell's text, so it starts with the value
    // in force.
    const S_OscValueChannel ch = set.valueChannels.value(m_key);
    if (column == Colour) {
        setColourEditor(editor, ch.color);
        return;
    }
    auto *box = qobject_cast<QDoubleSpinBox *>(editor);
    if (!box)
        return;
    if (column == XOffset)
        box->setValue(ch.xOffset);
    else if (column == YOffset)
        box->setValue(ch.yOffset);
    else if (column == Scale)
        box->setValue(ch.scale);
}

void OscValueItem::setModelData(QWidget *editor, int column)
{
    S_OscDeviceSet set;
    if (!readSet(set))
        return;
    // This is a copy: nothing reaches the model before the insert and store() below, and each
    // early return leaves the channel as it was. Entering 2.5 under YOffset sets ch.yOffset to
    // 2.5, shows 2.5 in the cell, then puts the channel back and stores the set.
    S_OscValueChannel ch = set.valueChannels.value(m_key);
    if (column == Colour) {
        const QColor colour = chosenColour(editor);
        if (!colour.isValid())
            return;
        ch.color = colour;
        // The graphs are recoloured here directly, so that the replot in store() draws them in the
        // new colour.
        if (ch.timeGraph)
            ch.timeGraph->setColor(colour);
        if (ch.freqGraph)
            ch.freqGraph->setColor(colour);
        showColour(this, Colour, colour);
    } else {
        bool ok = false;
        const double v = number(editor, &ok);
        if (!ok)
            return;
        if (column == XOffset)
            ch.xOffset = v;
        else if (column == YOffset)
            ch.yOffset = v;
        else if (column == Scale)
            ch.scale = v;
        else
            return;
        LTreeItem::setData(column, Qt::DisplayRole, v);
    }
    set.valueChannels.insert(m_key, ch);
    store(set);
}

// ---- IO rows -------------------------------------------------------------------------------

OscIOItem::OscIOItem(LTreeModel *treeModel, int device, quint32 key, OscilloscopeModel *model)
    : OscChannelItem(treeModel, ColumnCount, device, key, model)
{
    S_OscDeviceSet set;
    if (!m_model || !m_model->getDeviceObj(device, set))
        return;
    const S_OscIOChannel ch = set.ioChannels.value(key);
    LTreeItem::setData(Name, Qt::DisplayRole, tr("%1-%2").arg(oscAxisText(ch.axis), ch.Names.getName()));
    LTreeItem::setData(Visible, Qt::CheckStateRole, Qt::Checked);
    showColour(this, Colour, ch.color);
    // An IO row offers just these two columns for editing; it has no offsets or scale to load or
    // save.
    setColumnEditable(Visible, true);
    setColumnEditable(Colour, true);
    m_filled = true;
}

void OscIOItem::showCurves(const S_OscDeviceSet &set, bool visible)
{
    const S_OscIOChannel ch = set.ioChannels.value(m_key);
    if (ch.graph)
        ch.graph->setVisible(visible);
}

QWidget *OscIOItem::createEditor(int column, QWidget *parent) const
{
    return column == Colour ? colourEditor(parent) : nullptr;
}

void OscIOItem::setEditorData(QWidget *editor, int column) const
{
    S_OscDeviceSet set;
    if (column == Colour && readSet(set))
        setColourEditor(editor, set.ioChannels.value(m_key).color);
}

void OscIOItem::setModelData(QWidget *editor, int column)
{
    S_OscDeviceSet set;
    // The column is tested before the set is read, so other columns cost no model access.
    if (column != Colour || !readSet(set))
        return;
    const QColor colour = chosenColour(editor);
    if (!colour.isValid())
        return;
    S_OscIOChannel ch = set.ioChannels.value(m_key);
    ch.color = colour;
    if (ch.graph)
        ch.graph->setColor(colour);
    showColour(this, Colour, colour);
    // ch is a copy, so the new colour would be lost without this insert.
    set.ioChannels.insert(m_key, ch);
    store(set);
}

// ---- delegate ------------------------------------------------------------------------------

OscChSettingDelegate::OscChSettingDelegate(int mode, QObject *parent) : QItemDelegate(parent), m_mode(mode) {}

// The row behind the index when it is of this delegate's kind.
OscChannelItem *OscChSettingDelegate::itemOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    // An index from another kind of model gives a null item. The casts below also return null for
    // null or for a row of the other kind, and the callers then do nothing.
    const auto *model = qobject_cast<const LTreeModel *>(index.model());
    LTreeItem *item = model ? model->itemFromIndex(index) : nullptr;
    if (m_mode == 0)
        return qobject_cast<OscValueItem *>(item);
    if (m_mode == 1)
        return qobject_cast<OscIOItem *>(item);
    return nullptr;
}

QWidget *OscChSettingDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    OscChannelItem *row = itemOf(index);
    QWidget *editor = row ? row->createEditor(index.column(), parent) : nullptr;
    if (editor) {
        editor->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        // The filter lets QItemDelegate commit or close the editor on Enter, Tab, Esc or loss of
        // focus. createEditor() is const but installEventFilter() needs a non-const object, hence
        // the cast.
        editor->installEventFilter(const_cast<OscChSettingDelegate *>(this));
    }
    return editor;
}

void OscChSettingDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (OscChannelItem *row = itemOf(index))
        row->setEditorData(editor, index.column());
}

void OscChSettingDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    if (OscChannelItem *row = itemOf(index))
        row->setModelData(editor, index.column());
}

void OscChSettingDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    // Makes the editor cover exactly its cell.
    editor->setGeometry(option.rect);
}
