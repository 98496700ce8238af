#include "device/model/PnPrmItem.h"

#include "device/model/RegisterRows.h"
#include "device/model/SettleClock.h"
#include "device/widgets/FormFields.h"

#include "app/api/AppTimer.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/RegisterChangeBatch.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QTimer>

namespace {

// Palette entries of the rows.
enum RowColor {
    ColorWritableMain = 2,
    ColorReadOnlyMain = 5,
    ColorBitRow = 8,
    ColorBitAxis = 10,
    ColorPending = 11,
    ColorUnread = 12,
    ColorFresh = 13,
    ColorSettled = 15,
    ColorFailed = 16,
    ColorFailedSettled = 18,
};

} // namespace

PnPrmItem::PnPrmItem(int deviceIndex, QObject *app, LTreeModel *model, const QList<RegisterCell *> &cellList,
                     RegisterChangeBatch *changes, SettleClock *settle)
    : ZKTW::IDevice(deviceIndex, app), treeModel(model), cells(cellList), axisCount(cellList.size()),
      columnCount(cellList.size() + 7), m_settle(settle ? settle : new SettleClock(0, this))
{
    // Rows have no periodic work of their own.
    if (ZKapi::IApplication *a = application()) {
        if (ZKTW::AppTimer *timer = a->appTimer())
            disconnect(timer, nullptr, this, nullptr);
    }
    if (axisCount < 1 || axisCount > 4 || !model) {
        qDebug() << "PnPrmItem::PnPrmItem" << "Axis Num Error";
        return;
    }
    mainItem = RegisterRows::appendMainItem(model, this);
    regDef = cells.first()->getRegDef();

    // The theme setting is read once per row, not once per column.
    const QString theme = appQssTheme();
    // Every column first gets its background, so each exists before it is made editable.
    RegisterRows::setColumnsFill(mainItem, 0, columnCount,
                                 themeColor(theme, regDef.ReadOnly() ? ColorReadOnlyMain : ColorWritableMain), theme);

    const int n = axisCount;
    mainItem->setData(0, Qt::DisplayRole, RegisterRows::registerId(regDef.area, regDef.RegNumber));
    mainItem->setData(1, Qt::DisplayRole, regDef.Names.getName());
    mainItem->setData(2, Qt::DisplayRole, regDef.Unit);
    RegisterCell *first = cells.first();
    mainItem->setData(n + 3, Qt::DisplayRole, first->getLimitText(2));
    mainItem->setData(n + 4, Qt::DisplayRole, first->getLimitText(0));
    mainItem->setData(n + 5, Qt::DisplayRole, first->getLimitText(1));
    mainItem->setData(n + 6, Qt::DisplayRole, regDef.NeedReboot() ? tr("断电生效") : tr("立即生效"));

    for (int axis = 0; axis < n; ++axis) {
        if (changes)
            changes->watch(cells.at(axis), this, [this, changes](RegisterCell *cell) {
                const int changed = cells.indexOf(cell);
                // A change noted while no view showed the row is as old as it is, not fresh.
                if (changed >= 0 && mainItem)
                    refreshAxis(changed, appQssTheme(), changes->changeAgeMs());
            });
        else
            connect(cells.at(axis), &RegisterCell::signal_regCellChanged, this, &PnPrmItem::slot_stateChanged);
        mainItem->setColumnEditable(axis + 3, !regDef.ReadOnly());
    }

    bitItems = RegisterRows::appendBitItems(model, mainItem, regDef, this);
    applyRowBackgrounds(theme);
    for (LTreeItem *sub : qAsConst(bitItems)) {
        for (int axis = 0; axis < n; ++axis)
            sub->setColumnEditable(axis + 3, !regDef.ReadOnly());
    }

    for (int axis = 0; axis < n; ++axis)
        refreshAxis(axis, theme);
}

PnPrmItem::~PnPrmItem() = default;

void PnPrmItem::setCheckable(bool on)
{
    if (!mainItem)
        return;
    Qt::ItemFlags f = mainItem->flags();
    f.setFlag(Qt::ItemIsUserCheckable, on);
    mainItem->setFlags(f);
}

void PnPrmItem::applyRowBackgrounds(const QString &theme)
{
    RegisterRows::setColumnsFill(mainItem, 0, columnCount,
                                 themeColor(theme, regDef.ReadOnly() ? ColorReadOnlyMain : ColorWritableMain), theme);
    if (bitItems.isEmpty())
        return;
    const QColor plain = themeColor(theme, ColorBitRow);
    const QColor axisColumn = themeColor(theme, ColorBitAxis);
    for (LTreeItem *sub : qAsConst(bitItems)) {
        RegisterRows::setColumnsFill(sub, 0, 3, plain, theme);
        RegisterRows::setColumnsFill(sub, 3, axisCount + 3, axisColumn, theme);
        RegisterRows::setColumnsFill(sub, axisCount + 3, columnCount, plain, theme);
    }
}

void PnPrmItem::reflashColor()
{
    if (!mainItem)
        return;
    const QString theme = appQssTheme();
    applyRowBackgrounds(theme);
    for (int axis = 0; axis < axisCount; ++axis)
        refreshAxis(axis, theme);
}

void PnPrmItem::reflashAxisCell(int axis)
{
    if (mainItem)
        refreshAxis(axis, appQssTheme());
}

void PnPrmItem::refreshAxis(int axis, const QString &theme, qint64 ageMs)
{
    if (!mainItem || axis < 0 || axis >= axisCount)
        return;
    const RegisterCell *cell = cells.at(axis);
    int mode = 0;
    int color = -1;
    if (editPending(cell)) {
        // The user's edit, whatever was read since.
        color = ColorPending;
        mode = 1;
    } else if (cell->getLastChangedMode() != 0) {
        const int state = cell->getRegState(1);
        if (state == 6 || state == 7) {
            color = ColorPending;
            mode = 1;
        } else if (state == 8 || state == 9) {
            color = ColorPending;
        }
    } else {
        switch (cell->getRegState(0)) {
        case 0:
        case 1:
            color = ColorUnread;
            break;
        case 2:
        case 4:
            color = startSettle(axis, ageMs) ? ColorFresh : ColorSettled;
            break;
        case 3:
        case 5:
            color = startSettle(axis, ageMs) ? ColorFailed : ColorFailedSettled;
            break;
        default:
            break;
        }
    }
    if (color >= 0)
        RegisterRows::setColumnsFill(mainItem, axis + 3, axis + 4, themeColor(theme, color), theme);

    const int column = axis + 3;
    mainItem->setData(column, Qt::DisplayRole, cell->getRegText(mode));
    for (auto it = bitItems.cbegin(); it != bitItems.cend(); ++it)
        it.value()->setData(column, Qt::DisplayRole,
                            cell->getRegBitText(mode, int(it.key().getStart()), int(it.key().getLength())));
}

bool PnPrmItem::startSettle(int axis, qint64 ageMs)
{
    if (ageMs >= SettleMs) {
        // Already settled: a settle still queued finds nothing due.
        m_settleDue[size_t(axis)] = -1;
        return false;
    }
    if (!m_settle)
        return true;
    m_settleDue[size_t(axis)] = m_settle->nowMs() + SettleMs - ageMs;
    // One call queued per column: a refresh before it moves the due time, and the call then
    // queues itself again for that time.
    if (!(m_settleQueued & (1u << axis))) {
        m_settleQueued |= 1u << axis;
        m_settle->callAt(m_settleDue[size_t(axis)], this, [this, axis] { settle(axis); });
    }
    return true;
}

void PnPrmItem::settle(int axis)
{
    m_settleQueued &= ~(1u << axis);
    qint64 &due = m_settleDue[size_t(axis)];
    if (due < 0 || !m_settle)
        return;
    if (m_settle->nowMs() < due) {
        m_settleQueued |= 1u << axis;
        m_settle->callAt(due, this, [this, axis] { settle(axis); });
        return;
    }
    // The settled colour stays until the next refresh, so one settle is enough.
    due = -1;
    const RegisterCell *cell = cells.at(axis);
    if (cell->getLastChangedMode() != 0)
        return;
    const int state = cell->getRegState(0);
    const QString theme = appQssTheme();
    if (state == 2 || state == 4)
        RegisterRows::setColumnsFill(mainItem, axis + 3, axis + 4, themeColor(theme, ColorSettled), theme);
    else if (state == 3 || state == 5)
        RegisterRows::setColumnsFill(mainItem, axis + 3, axis + 4, themeColor(theme, ColorFailedSettled), theme);
}

void PnPrmItem::slot_stateChanged()
{
    // Compared as an address only: a queued change may arrive after its cell is gone.
    const int axis = cells.indexOf(static_cast<RegisterCell *>(sender()));
    if (axis >= 0)
        reflashAxisCell(axis);
}

void PnPrmItem::slot_appTimeout(int)
{
}

RegisterCell *PnPrmItem::cellOfColumn(int column) const
{
    const int axis = column - 3;
    return mainItem && axis >= 0 && axis < axisCount ? cells.at(axis) : nullptr;
}

QWidget *PnPrmItem::createEditor(int column, LTreeItem *item)
{
    RegisterCell *cell = cellOfColumn(column);
    if (!cell || !item)
        return nullptr;
    if (item == mainItem) {
        switch (regDef.DisplayFormate()) {
        case DisplayNBL:
            return new QLineEdit;
        case DisplayHEX: {
            auto *edit = new QLineEdit;
            edit->setAutoFillBackground(true);
            return edit;
        }
        case DisplayDEC: {
            auto *spin = new QDoubleSpinBox;
            spin->setDecimals(0);
            spin->setRange(cell->getLimitValue(0), cell->getLimitValue(1));
            return spin;
        }
        default: {
            // The bits of such a register are edited in its sub-rows.
            auto *combo = new QComboBox;
            combo->setAutoFillBackground(true);
            return combo;
        }
        }
    }
    const S_BitOptionKey key = bitItems.key(item, S_BitOptionKey(0, 0xFFFFFFFF));
    if (!bitItems.contains(key) || bitItems.value(key) != item)
        return nullptr;
    const QMap<quint16, S_LangText> options = regDef.BitOptionList.value(key).ValueList;
    if (options.isEmpty()) {
        // The field's own range: every value its bits can hold.
        auto *spin = new QDoubleSpinBox;
        spin->setDecimals(0);
        const uint length = key.getLength();
        spin->setRange(0, length >= 32 ? 4294967295.0 : double((quint64(1) << length) - 1));
        return spin;
    }
    auto *combo = new QComboBox;
    combo->setView(new QListView(combo));
    combo->setFont(QFont(QStringLiteral("微软雅黑"), 9));
    combo->setAutoFillBackground(true);
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        combo->addItem(QStringLiteral("%1H << %2 >> ").arg(QString::number(it.key(), 16).toUpper(), it.value().getName()),
                       uint(it.key()));
    return combo;
}

namespace {

// Dynamic properties of a cell with a pending edit: the bits the user set here, and the edit
// slot's word they were set in (the bits count only while the slot still holds it).
const char *const kEditedBits = "zkEditedBits";
const char *const kEditedWord = "zkEditedWord";

quint32 fieldMask(const S_BitOptionKey &key)
{
    const quint32 length = key.getLength();
    const quint32 ones = length >= 32 ? 0xFFFFFFFFu : ((1u << length) - 1u);
    return ones << key.getStart();
}

// The editor's tracking of what the drive gave and what the user entered: made when the view
// first loads the editor. The view loads it again whenever the row changes while it is open.
FormFields *editorFields(QWidget *editor, const QString &name, bool *first)
{
    auto *fields = editor->findChild<FormFields *>(QString(), Qt::FindDirectChildrenOnly);
    *first = !fields;
    if (!fields) {
        fields = new FormFields(editor);
        fields->add(editor, name);
    }
    return fields;
}

} // namespace

void PnPrmItem::setEditorData(int column, LTreeItem *item, QWidget *editor)
{
    RegisterCell *cell = cellOfColumn(column);
    if (!cell || !item || !editor)
        return;
    // With no edit pending the edit starts from the drive value.
    if (cell->getLastChangedMode() == 0 && !editPending(cell))
        cell->setRegRawValue(1, cell->getRegValue(0));

    // A value the view loads again while the user edits leaves the entry as it is; a value
    // outside the editor's range is shown as it is, marked, and every value the user makes
    // lies in the range.
    const QString name = regDef.Names.getName();
    bool first = true;
    if (item == mainItem) {
        const int format = regDef.DisplayFormate();
        if (format == DisplayNBL || format == DisplayHEX) {
            auto *edit = qobject_cast<QLineEdit *>(editor);
            if (edit && !edit->isModified())
                edit->setText(cell->getRegText(1));
        } else if (format == DisplayDEC) {
            if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor))
                editorFields(spin, name, &first)->fillScaled(spin, cell->getRegValue(1), cell->getRegDouble(1));
        }
        return;
    }
    const S_BitOptionKey key = bitItems.key(item, S_BitOptionKey(0, 0xFFFFFFFF));
    if (bitItems.value(key) != item)
        return;
    const uint bits = cell->getRegBitValue(1, int(key.getStart()), int(key.getLength()));
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
        editorFields(spin, name, &first)->fill(spin, bits);
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        editorFields(combo, name, &first)->fill(combo, bits);
        // The view shows the editor only after this returns: a list opened before would close
        // at once.
        if (first)
            QTimer::singleShot(0, combo, [combo] {
                if (combo->isVisible())
                    combo->showPopup();
            });
    }
}

bool PnPrmItem::editPending(const RegisterCell *cell)
{
    const QVariant word = cell->property(kEditedWord);
    return word.isValid() && word.toUInt() == cell->getRegValue(1);
}

void PnPrmItem::setEditPending(RegisterCell *cell, quint32 bits)
{
    cell->setProperty(kEditedBits, bits);
    cell->setProperty(kEditedWord, cell->getRegValue(1));
}

void PnPrmItem::clearEdit(RegisterCell *cell)
{
    cell->setProperty(kEditedBits, QVariant());
    cell->setProperty(kEditedWord, QVariant());
}

quint32 PnPrmItem::editedBits(const RegisterCell *cell)
{
    const QVariant word = cell->property(kEditedWord);
    if (!word.isValid() || word.toUInt() != cell->getRegValue(1))
        return 0xFFFFFFFFu;
    return cell->property(kEditedBits).toUInt();
}

QStringList PnPrmItem::fieldNames(const RegisterCell *cell, quint32 bits)
{
    const S_RegDef &def = cell->regDef();
    const QString id = QStringLiteral("Pn%1").arg(QString::number(def.RegNumber, 16).toUpper().rightJustified(3, QLatin1Char('0')));
    QStringList out;
    for (auto it = def.BitOptionList.cbegin(); it != def.BitOptionList.cend(); ++it)
        if (fieldMask(it.key()) & bits)
            out << id + QLatin1Char('.') + it.key().getName() + QLatin1Char(' ') + it.value().Names.getName();
    if (out.isEmpty())
        out << id + QLatin1Char(' ') + def.Names.getName();
    return out;
}

bool PnPrmItem::userEntered(const QWidget *editor)
{
    // An editor the view never loaded (no tracking) is taken as it stands.
    const auto *fields = editor->findChild<const FormFields *>(QString(), Qt::FindDirectChildrenOnly);
    return !fields || fields->origin(editor) == FormFields::Edited;
}

void PnPrmItem::setModelData(int column, LTreeItem *item, QWidget *editor)
{
    RegisterCell *cell = cellOfColumn(column);
    if (!cell || !item || !editor)
        return;
    const bool pending = cell->getLastChangedMode() != 0 || editPending(cell);
    const quint32 before = cell->getRegValue(1);
    // The bits set by the edits pending so far: all of them for an edit made elsewhere.
    const quint32 priorBits = editPending(cell) ? editedBits(cell) : (pending ? 0xFFFFFFFFu : 0u);
    quint32 bitsSet = 0xFFFFFFFFu;
    if (item == mainItem) {
        const int format = regDef.DisplayFormate();
        if (format == DisplayNBL || format == DisplayHEX) {
            if (auto *edit = qobject_cast<QLineEdit *>(editor))
                cell->setRegValue(1, edit->text());
        } else if (format == DisplayDEC) {
            // Unless edited the editor holds the value it was given: left as it is.
            if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor); spin && userEntered(spin))
                cell->setRegValue(1, spin->value());
        }
    } else {
        const S_BitOptionKey key = bitItems.key(item, S_BitOptionKey(0, 0xFFFFFFFF));
        if (bitItems.value(key) != item)
            return;
        // A list without an entry for the present value, left without a choice, keeps it.
        uint value = cell->getRegBitValue(1, int(key.getStart()), int(key.getLength()));
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor); spin && userEntered(spin))
            value = uint(spin->value());
        else if (auto *combo = qobject_cast<QComboBox *>(editor);
                 combo && combo->currentIndex() >= 0 && userEntered(combo))
            value = combo->currentData(Qt::UserRole).toUInt();
        cell->setRegBitValue(1, int(key.getStart()), int(key.getLength()), value);
        bitsSet = fieldMask(key);
    }
    // Leaving an editor with the drive's own value is no edit: nothing to write.
    if (!pending && cell->getRegValue(1) == before)
        return;
    const quint32 edited = priorBits | bitsSet;

    // A register common to all axes gets the edited word on every axis; the other axes'
    // edit slots may hold anything, so the whole word is copied rather than the field alone.
    QList<RegisterCell *> targets{cell};
    if (regDef.AxisCommon()) {
        const quint32 word = cell->getRegValue(1);
        for (RegisterCell *other : qAsConst(cells)) {
            if (other != cell)
                other->setRegRawValue(1, word);
        }
        targets = cells;
    }
    for (RegisterCell *target : qAsConst(targets)) {
        setEditPending(target, edited);
        target->setRegState(1, 6);
    }
}
