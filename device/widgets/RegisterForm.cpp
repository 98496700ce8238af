/*
 * Keeps the last word the drive gave for a bound register beside the editors that show it, and
 * joins the two into words to write. Cell changes and waited reads both end in onCellChanged,
 * which stores the word and passes it through fillFrom to the editors of that register, bit fields
 * cut out by maskOf. On the way back words() starts from the stored word and lays over it what
 * fieldValue accepts from the editors. The base class tracks whether an editor holds a drive value
 * or an entry. Bind first, then follow(): without bindings there is nothing to ask for.
 */
#include "device/widgets/RegisterForm.h"

#include "devicelib/nodes/CommuNode.h"
#include "devicelib/records/CommuState.h"
#include "devicelib/registers/RegisterCell.h"

#include <QSet>

namespace {

constexpr auto kPriority = CommuIF::DFPriority_Normal;
constexpr int kAskWaitMs = 5000;

int widthOf(const RegisterCell *cell)
{
    // A length of 1, 2 or 3 bytes gives 8, 16 or 24 bits. Any other length, 0 included, counts as
    // 32, so the result always suits the shifts made with it.
    const int bytes = cell->regDef().DataLength();
    return bytes > 0 && bytes < 4 ? 8 * bytes : 32;
}

} // namespace

RegisterForm::RegisterForm(QObject *parent) : FormFields(parent) {}

qint64 RegisterForm::shownNumber(const RegisterCell *cell, quint32 raw)
{
    const int bits = widthOf(cell);
    if (!cell->regDef().WithSign())
        return qint64(raw);
    if (bits >= 32)
        return qint64(qint32(raw));
    // Expects raw already cut to the register's width, as fillFrom does. With 16 bits the sign bit
    // is 0x8000: 0xFFFE becomes 65534 - 65536 = -2, while 0x7FFF stays 32767.
    const quint32 sign = 1u << (bits - 1);
    return (raw & sign) ? qint64(raw) - (qint64(1) << bits) : qint64(raw);
}

RegisterForm::~RegisterForm() = default;

quint32 RegisterForm::maskOf(const Binding &b)
{
    const int width = b.length > 0 ? b.length : widthOf(b.cell);
    // Full width is a case of its own because shifting a 32-bit value by 32 is undefined. Start 4
    // and length 3 give ones 0x7 and the mask 0x70.
    const quint32 ones = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return ones << b.start;
}

void RegisterForm::bind(QWidget *editor, RegisterCell *cell, const QString &name, int start, int length)
{
    if (!editor || !cell)
        return;
    // Looked up before the append, or the new binding would find itself and the cell would not be
    // connected. One connection per cell is enough, since onCellChanged serves all editors bound
    // to it.
    bool known = false;
    for (const Binding &b : qAsConst(m_bindings))
        known = known || b.cell == cell;
    m_bindings.append({editor, cell, start, length});
    add(editor, name);
    if (!known) {
        connect(cell, &RegisterCell::signal_regCellChanged, this, [this, cell](int mode) {
            if (mode == 0)
                onCellChanged(cell);
        });
    }
    // The drive's value came before the binding: it fills the editor unless the user has
    // already entered one (a form bound to another axis keeps the entries).
    if (cell->getRegState(0) == 2) {
        // The word is kept even when the editor holds a user's entry: words() needs it for the
        // bits around a bit field.
        m_words.insert(cell, cell->getRegValue(0));
        if (origin(editor) != Edited)
            fillFrom(m_bindings.last(), cell->getRegValue(0));
    }
}

void RegisterForm::clear()
{
    // A cell bound by several editors is disconnected more than once, which does no harm. The link
    // being followed stays connected, so registers bound afterwards are read when it next comes
    // online.
    for (const Binding &b : qAsConst(m_bindings))
        disconnect(b.cell, nullptr, this, nullptr);
    m_bindings.clear();
    m_words.clear();
}

QList<RegisterCell *> RegisterForm::cells() const
{
    QList<RegisterCell *> out;
    for (const Binding &b : m_bindings)
        if (!out.contains(b.cell))
            out << b.cell;
    return out;
}

void RegisterForm::follow(CommuNode *node)
{
    // Without this, the link followed before would go on triggering reads of the form.
    if (m_linkConnection)
        disconnect(m_linkConnection);
    m_node = node;
    if (!node)
        return;
    m_linkConnection = connect(node, &CommuNode::signal_commuStateChanged, this, [this](int state) {
        // Not from a link that is being stopped (closed after the phase).
        if (state == CommuState_Online && m_node && !m_node->waitsLimited())
            requestRead();
    });
    // A node that is already online may send no state change, so ask now; requestRead does nothing
    // while offline.
    requestRead();
}

void RegisterForm::requestRead()
{
    const QList<RegisterCell *> all = cells();
    if (!m_node || all.isEmpty() || m_node->getCommuState() != CommuState_Online)
        return;
    // The answers reach the cells, and through them the editors.
    m_node->ReadRegCellList(all, false, kPriority, kAskWaitMs);
}

// An edited bit field still lacks a value while its register's word is unknown; an edited whole
// register does not, as the entry replaces the word.
bool RegisterForm::lacksValue(const Binding &b) const
{
    // A bit field also needs the rest of its register from the drive.
    return origin(b.editor) == Unread || (b.length > 0 && !m_words.contains(b.cell));
}

QList<RegisterCell *> RegisterForm::missingCells() const
{
    QList<RegisterCell *> toRead;
    for (const Binding &b : qAsConst(m_bindings))
        if (lacksValue(b) && !toRead.contains(b.cell))
            toRead << b.cell;
    return toRead;
}

bool RegisterForm::takeRead(const QList<RegisterCell *> &cells)
{
    // The waited read applied its answers to the cells; take them even if a signal is queued.
    for (RegisterCell *cell : cells)
        onCellChanged(cell);
    // Looks at all editors of the form, not just those of the given cells. A failed read shows
    // here as an editor that still lacks its value.
    for (const Binding &b : qAsConst(m_bindings))
        if (lacksValue(b))
            return false;
    return true;
}

bool RegisterForm::readMissing(int waitMs)
{
    // Checked before the link, so a form with nothing missing answers true even offline.
    const QList<RegisterCell *> toRead = missingCells();
    if (toRead.isEmpty())
        return true;
    if (!m_node || m_node->getCommuState() != CommuState_Online)
        return false;
    // The wait is passed as 16 bits: 70000 would wrap to 4464, the bound makes it 65535. Success
    // is judged by takeRead from the editors, not from this call's result.
    m_node->ReadRegCellListBlock(toRead, false, kPriority, quint16(qBound(0, waitMs, 0xFFFF)));
    return takeRead(toRead);
}

void RegisterForm::showDriveValues()
{
    for (RegisterCell *cell : cells()) {
        if (cell->getRegState(0) != 2)
            continue;
        const quint32 word = cell->getRegValue(0);
        m_words.insert(cell, word);
        for (const Binding &b : qAsConst(m_bindings)) {
            if (b.cell != cell)
                continue;
            // The entry has to go first, because a fill leaves an edited editor's entry in place.
            forget(b.editor, true);
            fillFrom(b, word);
        }
    }
}

void RegisterForm::wordsWritten(const QList<QPair<RegisterCell *, quint32>> &written)
{
    for (const auto &w : written) {
        bool bound = false;
        for (const Binding &b : qAsConst(m_bindings)) {
            if (b.cell != w.first)
                continue;
            bound = true;
            // The entry is the written field: the fill finds it there and takes it as the drive's.
            fillFrom(b, w.second);
        }
        // Words of registers this form does not bind are left out of the store.
        if (bound)
            m_words.insert(w.first, w.second);
    }
}

void RegisterForm::onCellChanged(RegisterCell *cell)
{
    // Reads the cell as it is now, so a queued signal that arrives after takeRead just fills in
    // the current word again.
    const int state = cell->getRegState(0);
    if (state == 2) {
        const quint32 word = cell->getRegValue(0);
        m_words.insert(cell, word);
        for (const Binding &b : qAsConst(m_bindings))
            if (b.cell == cell)
                fillFrom(b, word);
    } else if (state == 0) {
        // The drive is gone: nothing shown is its value any more.
        m_words.remove(cell);
        for (const Binding &b : qAsConst(m_bindings))
            if (b.cell == cell)
                forget(b.editor);
    }
}

void RegisterForm::fillFrom(const Binding &b, quint32 word)
{
    if (b.length > 0) {
        // Word 0x1234 with start 4 and length 8: the mask 0xFF0 leaves 0x230, shifted down to
        // 0x23. A bit field is shown unsigned, even in a signed register.
        const quint32 field = (word & maskOf(b)) >> b.start;
        fill(b.editor, field, qint64(field));
    } else {
        const quint32 raw = word & maskOf(b);
        fill(b.editor, raw, shownNumber(b.cell, raw));
    }
}

std::optional<quint32> RegisterForm::fieldValue(const QWidget *editor, bool *bad) const
{
    if (bad)
        *bad = false;
    const Binding *binding = nullptr;
    for (const Binding &b : m_bindings)
        if (b.editor == editor)
            binding = &b;
    if (!binding)
        return std::nullopt;
    bool notNumber = false;
    const std::optional<quint32> v = value(editor, &notNumber);
    if (!v) {
        if (bad)
            *bad = notNumber;
        return std::nullopt;
    }
    const quint32 fieldMask = maskOf(*binding) >> binding->start;
    quint32 raw = *v;
    // A word from the drive was masked by fillFrom and needs no check; an entry may be wider than
    // its field and is refused rather than cut.
    if (origin(editor) == Edited) {
        const bool whole = binding->length == 0;
        const int bits = whole ? widthOf(binding->cell) : binding->length;
        bool fits = (raw & ~fieldMask) == 0;
        if (!fits && whole && binding->cell->regDef().WithSign() && bits < 32) {
            // A negative entry: its two's complement must fit the register.
            const qint32 s = qint32(raw);
            // In a signed 16-bit register -5 arrives as 0xFFFFFFFB: too wide for the mask, yet not
            // below -32768, so it goes out as 0xFFFB. -32769 is refused.
            fits = s < 0 && s >= -(qint32(1) << (bits - 1));
        }
        if (!fits) {
            if (bad)
                *bad = true;
            return std::nullopt;
        }
    }
    return raw & fieldMask;
}

QList<QPair<RegisterCell *, quint32>> RegisterForm::words(QStringList *missing, QStringList *bad) const
{
    QStringList lacking;
    QStringList wrong;
    QList<QPair<RegisterCell *, quint32>> out;
    for (RegisterCell *cell : cells()) {
        const bool read = m_words.contains(cell);
        // A register not read yet starts from 0. That reaches the drive only under a
        // whole-register entry, since bit fields of an unread register are listed as lacking
        // below.
        quint32 word = m_words.value(cell);
        for (const Binding &b : m_bindings) {
            if (b.cell != cell)
                continue;
            bool notNumber = false;
            const std::optional<quint32> field = fieldValue(b.editor, &notNumber);
            if (notNumber) {
                wrong << nameOf(b.editor);
                continue;
            }
            // Bits outside the fields are only known from the drive.
            if (!field || (!read && b.length > 0)) {
                lacking << nameOf(b.editor);
                continue;
            }
            const quint32 mask = maskOf(b);
            // Fields of one register gather in the same word. Word 0x1234 with 0xA in bits 4 to 7:
            // clearing the mask 0xF0 leaves 0x1204, and the result is 0x12A4.
            word = (word & ~mask) | ((*field << b.start) & mask);
        }
        out.append({cell, word});
    }
    if (missing)
        *missing = lacking;
    if (bad)
        *bad = wrong;
    // All or nothing: one lacking or wrong editor drops the other words too, so a form is not sent
    // in part.
    if (!lacking.isEmpty() || !wrong.isEmpty())
        return {};
    return out;
}
