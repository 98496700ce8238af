/*
 * Stores the current words of one register, each as raw word, display text and number, together
 * with a state, for use from several threads. Readers take the lock shared and writers take it
 * exclusively. The raw word is the source: numbers, hex text and bit fields are first turned into
 * a raw word, and FormatRegValue then derives text and number from it. The setRegValue overloads
 * end in setRegRawValue, which leaves the state alone; setRegRawValueAndState stores both for the
 * first word.
 */
#include "devicelib/registers/RegValueCell.h"

#include "devicelib/protocol/MemobusProtocol.h"

#include <QDebug>
#include <cmath>
#include <limits>

// The definition is kept by pointer and consulted by later calls, so it has to outlive the cell.
RegValueCell::RegValueCell(int axis, const S_RegDef *def) : m_axis(axis), m_def(def)
{
    // A cell has at least one element, even without a definition or with an array size of 0.
    const int count = def && def->NumOfArray > 1 ? def->NumOfArray : 1;
    m_values.reserve(count);
    for (int i = 0; i < count; ++i)
        m_values.append(S_RegValue());
    // Only the first element gets the definition's default; the rest of an array keeps a
    // default-constructed value.
    if (def)
        m_values[0] = FormatRegValue(*def, quint32(quint64(def->Default)));
}

// The copy gets a mutex of its own; only the source needs locking, as nobody else can see the new
// cell yet.
RegValueCell::RegValueCell(const RegValueCell &other)
{
    std::shared_lock<std::shared_mutex> locker(other.m_lock);
    m_axis = other.m_axis;
    m_def = other.m_def;
    m_state = other.m_state;
    m_values = other.m_values;
}

RegValueCell &RegValueCell::operator=(const RegValueCell &other)
{
    if (this == &other)
        return *this;
    // Going through a temporary means the two locks are never held at once, so a = b in one thread
    // and b = a in another cannot deadlock.
    const RegValueCell copy(other);
    std::unique_lock<std::shared_mutex> locker(m_lock);
    m_axis = copy.m_axis;
    m_def = copy.m_def;
    m_state = copy.m_state;
    m_values = copy.m_values;
    return *this;
}

int RegValueCell::getCount() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_values.size();
}

quint32 RegValueCell::getRegValue() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_values.isEmpty() ? 0 : m_values.first().raw;
}

// An index out of range gives 0, which a caller cannot tell from a stored 0.
quint32 RegValueCell::getRegValueAt(int index) const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return index >= 0 && index < m_values.size() ? m_values.at(index).raw : 0;
}

double RegValueCell::getRegDouble() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_values.isEmpty() ? 0.0 : m_values.first().value;
}

// A single value returns its stored text. An array is put together on each call, as characters if
// its display format is decimal and as joined hex words otherwise.
QString RegValueCell::getRegText() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (m_values.isEmpty())
        return QString();
    if (m_values.size() == 1)
        return m_values.first().text;
    QString text;
    if (m_def && m_def->DisplayFormate() == DisplayDEC) {
        // A text packed two bytes to a word, high byte first.
        text.reserve(m_values.size() * 2);
        // 0x4142 gives "AB". Zero bytes are not skipped and end up as null characters in the text.
        for (const S_RegValue &v : m_values) {
            text.append(QChar(ushort((v.raw >> 8) & 0xFF)));
            text.append(QChar(ushort(v.raw & 0xFF)));
        }
        return text;
    }
    // Fixed width keeps the words separable: 0x1A and 0x2B in a 2-byte register give "001A002B".
    // Without a definition 8 digits are used.
    const int digits = m_def && m_def->DataLength() == 2 ? 4 : 8;
    for (const S_RegValue &v : m_values)
        text.append(QStringLiteral("%1").arg(v.raw, digits, 16, QLatin1Char('0')).toUpper());
    return text;
}

// Works on the first word only, also for an array register.
uint RegValueCell::getRegBitValue(int start, int length) const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (m_values.isEmpty())
        return 0;
    int field = 0;
    FunGetBitField(m_values.first().raw, quint8(start), quint8(length), &field);
    return uint(field);
}

// The same field as getRegBitValue, turned into the option text of the definition; empty without a
// definition.
QString RegValueCell::getRegBitText(int start, int length) const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    if (m_values.isEmpty() || !m_def)
        return QString();
    int field = 0;
    FunGetBitField(m_values.first().raw, quint8(start), quint8(length), &field);
    return BitOptionValueText(*m_def, quint32(start), quint32(length), quint32(field));
}

int RegValueCell::getRegState() const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    return m_state;
}

// Reads both under one lock, so the pair belongs together; separate calls to getRegState and
// getRegValue could straddle a store. Both pointers must be valid.
void RegValueCell::getStateAndValue(int *state, quint32 *raw) const
{
    std::shared_lock<std::shared_mutex> locker(m_lock);
    *state = m_state;
    *raw = m_values.isEmpty() ? 0 : m_values.first().raw;
}

// Returns whether the word or the state changed, so a caller can skip work for a repeated answer.
// Touches the first element only.
bool RegValueCell::setRegRawValueAndState(quint32 raw, int state)
{
    std::unique_lock<std::shared_mutex> locker(m_lock);
    // Most answers repeat the word: then only the state is stored, under one lock.
    if (m_values.isEmpty() || m_values.constFirst().raw == raw) {
        const bool changed = m_state != state;
        m_state = state;
        return changed;
    }
    // A new word is formatted outside the lock, then looked at again: another store may have
    // come in between.
    locker.unlock();
    const S_RegValue formatted = m_def ? FormatRegValue(*m_def, raw) : S_RegValue{raw, QString(), double(raw)};
    locker.lock();
    const bool newWord = !m_values.isEmpty() && m_values.constFirst().raw != raw;
    if (newWord)
        m_values[0] = formatted;
    // If another thread stored the same word in the meantime, newWord is false and only a change
    // of state still counts.
    const bool changed = newWord || m_state != state;
    m_state = state;
    return changed;
}

bool RegValueCell::setRegState(int state)
{
    std::unique_lock<std::shared_mutex> locker(m_lock);
    const bool changed = m_state != state;
    m_state = state;
    return changed;
}

// Returns the last valid index, not a success flag: 3 for an array of four, also when `index` is
// out of range and nothing was stored.
int RegValueCell::setRegRawValue(int index, quint32 raw)
{
    {
        // The same word again (a register polled without change) keeps its text and number.
        std::shared_lock<std::shared_mutex> locker(m_lock);
        if (m_def && index >= 0 && index < m_values.size() && m_values.at(index).raw == raw)
            return m_values.size() - 1;
    }
    const S_RegValue formatted = m_def ? FormatRegValue(*m_def, raw) : S_RegValue{raw, QString(), double(raw)};
    std::unique_lock<std::shared_mutex> locker(m_lock);
    if (index >= 0 && index < m_values.size())
        m_values[index] = formatted;
    return m_values.size() - 1;
}

void RegValueCell::setRegBitValue(int start, int length, uint bits)
{
    // Only fields listed in the definition can be written; others are ignored. The key takes
    // length before start, the reverse of this method's parameters.
    if (!m_def || !m_def->BitOptionList.contains(S_BitOptionKey(quint32(length), quint32(start))))
        return;
    // Held from reading the word to storing it, so two threads setting different fields cannot
    // undo each other's bits.
    std::unique_lock<std::shared_mutex> locker(m_lock);
    if (m_values.isEmpty())
        return;
    int word = int(m_values.first().raw);
    FunSetBitField(&word, quint8(start), quint8(length), int(bits));
    m_values[0] = FormatRegValue(*m_def, quint32(word));
}

void RegValueCell::setRegValue(double value)
{
    if (!m_def)
        return;
    // Truncated toward zero; values beyond 64 bits saturate instead of being undefined.
    const double t = std::trunc(value);
    // The limit is 2^63, the first double too large for qint64, hence >= rather than >. NaN
    // becomes 0.
    const qint64 n = std::isnan(t) ? 0
                     : t >= 9.2233720368547758e18 ? std::numeric_limits<qint64>::max()
                     : t <= -9.2233720368547758e18 ? std::numeric_limits<qint64>::min()
                                                    : qint64(t);
    quint32 raw = 0;
    if (!m_def->WithSign()) {
        // Keeps the low 32 bits: -1.7 truncates to -1 and is stored as 0xFFFFFFFF.
        raw = quint32(quint64(n));
    } else if (m_def->DataLength() == 2) {
        raw = quint32(FunStoreInt(n, 16));
    } else if (m_def->DataLength() == 4) {
        raw = quint32(FunStoreInt(n, 32));
    } else {
        // A signed register that is neither 2 nor 4 bytes long is logged and gets 0.
        qCritical() << "RegValueCell::setRegValue";
        raw = 0;
    }
    setRegRawValue(0, raw);
}

void RegValueCell::setRegValue(const QList<quint32> &values)
{
    // The list must match the array size exactly, otherwise nothing is stored. No lock may be held
    // across the loop, because setRegRawValue takes its own and the mutex is not recursive.
    if (values.size() != getCount()) {
        qDebug() << "RegValueCell::setRegValue" << "array num error!";
        return;
    }
    for (int i = 0; i < values.size(); ++i)
        setRegRawValue(i, values.at(i));
}

// Reads the text as hex whether or not it has the suffix: "1AH" gives 26 and "12" gives 18. Only a
// capital H is removed; a small one, an empty text or more than 32 bits fails and leaves the cell
// unchanged.
void RegValueCell::setRegValue(const QString &text)
{
    QString hex = text;
    hex.remove(QLatin1Char('H'));
    bool ok = false;
    const quint32 raw = hex.toUInt(&ok, 16);
    if (!ok) {
        qDebug() << "RegValueCell::setRegValue" << "Error!";
        return;
    }
    setRegRawValue(0, raw);
}
