/*
 * Finds INI entries whose serialized values QSettings could not read back, and can rewrite the
 * file without them. scanBytes() cuts the bytes into logical lines with nextLine(), unescapes the
 * values, and walks the "@Variant(" and "@DateTime(" forms with VariantWalk, which compares sizes
 * and counts with the bytes present and builds no value. check() and checkBytes() return the
 * findings; repair() runs its own scan, copies the file aside and cuts out the bad lines by their
 * byte positions. The helpers for format, encoding and line numbers work on bytes alone and touch
 * no file.
 */
#include "platform/settings/IniGuard.h"

#include "platform/files/GuardedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <cstdio>

namespace IniGuard {

namespace {

// ---- the lines, as QSettings' INI reader cuts them ------------------------------------------

struct Line
{
    int start = 0;   // first byte
    int length = 0;  // bytes up to the line end (the end itself not included)
    int equals = -1; // the '=' that ends the key; -1: no key line
};

// Line ends count as space here, so the leading skip in nextLine() also eats blank lines and the
// line end that the call before left unread.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Byte `i` ends a line: LF, or CR not followed by LF (CRLF ends at its LF).
bool endsLine(const QByteArray &bytes, int i)
{
    const char c = bytes.at(i);
    return c == '\n' || (c == '\r' && (i + 1 >= bytes.size() || bytes.at(i + 1) != '\n'));
}

// The bytes nextLine() has to decide on; it runs past the others. A byte added here needs its own
// branch there, since whatever falls through is taken for ';'.
bool isSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

// The next logical line from `pos` on: a backslash escapes the next byte (a line end too),
// quotes carry on over line ends, a ';' at the start makes a comment and one later on ends
// the line, the first '=' outside quotes ends the key.
bool nextLine(const QByteArray &data, int &pos, Line &line)
{
    const int n = data.size();
    bool inQuotes = false;
    line.equals = -1;
    int start = pos;
    while (start < n && isSpace(data.at(start)))
        ++start;
    int i = start;
    while (i < n) {
        char ch = data.at(i);
        while (!isSpecial(ch)) {
            if (++i == n)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            // Only the first '=' counts: in "a=b=c" equals is 1 and the value is "b=c".
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            // Nothing of the line has been read yet, so its start moves on; an empty line returned
            // here would look like the end of the data.
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // Steps back so that the line end stays out of the length; the next call skips it
                // as leading space.
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < n) {
                // The escaped byte is passed over unseen, so an escaped quote does not toggle
                // inQuotes and an escaped ';' does not end the line.
                const char escaped = data.at(i++);
                if (i < n) {
                    const char next = data.at(i);
                    // An escaped CRLF is one line end; passing only its CR would let the LF end
                    // the line.
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == start + 1) {
                // Only a line end stops the comment, so quotes and backslashes in it have no
                // effect. The line then starts anew after it.
                while (i < n && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < n && isSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                // Leaves the ';' for the next call, which finds it at its start and skips the
                // comment: "a=1;note" gives a line of 3 bytes, then nothing.
                --i;
                goto done;
            }
        }
    }
done:
    pos = i;
    line.start = start;
    line.length = i - start;
    // The length is zero only when the data is used up, so callers can loop until false and read
    // the byte at line.start without a check.
    return line.length > 0;
}

// ---- a value, unescaped as QSettings does it ------------------------------------------------

void chopTrailingSpaces(QString &s, int limit)
{
    // Characters below limit came from escapes or earlier runs and stay: for "a\t  " written with
    // an escaped tab, limit is 2, so the tab is kept and the two spaces go.
    int k = s.size() - 1;
    while (k >= limit && (s.at(k) == QLatin1Char(' ') || s.at(k) == QLatin1Char('\t')))
        s.truncate(k--);
}

// The value between `from` and `to`: its items when it is a list (an unquoted comma), else the
// one string. `codec`: the file's codec (UTF-8 after a byte-order mark), null for Latin-1.
QStringList unescapedValue(const QByteArray &str, int from, int to, QTextCodec *codec)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                      {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringList items;
    QString current;
    bool isList = false;
    bool inQuotes = false;
    // Set once the current item had a quote; its trailing spaces are then kept. A comma that
    // splits the list resets it.
    bool quoted = false;
    int i = from;
    enum class State { SkipSpaces, Normal, Hex, Oct, End } state = State::SkipSpaces;
    int escapeValue = 0;
    int chopLimit = 0;
    while (state != State::End) {
        switch (state) {
        case State::SkipSpaces:
            // Runs before an item and again after a closing quote, so spaces there are dropped
            // while those inside the quotes stay.
            while (i < to && (str.at(i) == ' ' || str.at(i) == '\t'))
                ++i;
            state = State::Normal;
            break;
        case State::Normal: {
            // On re-entry after a quote or a numeric escape, this protects what is already in
            // current from the trimming below.
            chopLimit = current.size();
            bool leave = false;
            while (i < to && !leave) {
                const char c = str.at(i);
                if (c == '\\') {
                    ++i;
                    if (i >= to) {
                        // A lone backslash at the end finishes the value and adds nothing.
                        state = State::End;
                        leave = true;
                        break;
                    }
                    const char e = str.at(i++);
                    bool simple = false;
                    for (const auto &pair : escapes) {
                        if (e == pair[0]) {
                            current += QLatin1Char(pair[1]);
                            simple = true;
                            break;
                        }
                    }
                    if (simple) {
                        chopLimit = current.size(); // Qt re-enters its normal state here
                        continue;
                    }
                    // An \x without a hex digit after it adds nothing, and the text goes on with
                    // the byte that follows.
                    if (e == 'x') {
                        escapeValue = 0;
                        if (i >= to) {
                            state = State::End;
                            leave = true;
                            break;
                        }
                        const char h = str.at(i);
                        if ((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F') || (h >= 'a' && h <= 'f')) {
                            state = State::Hex;
                            leave = true;
                            break;
                        }
                    } else if (e >= '0' && e <= '7') {
                        // The first octal digit is already consumed, so it seeds the value; for
                        // hex the digits begin at i and the value begins at 0.
                        escapeValue = e - '0';
                        state = State::Oct;
                        leave = true;
                        break;
                    } else if (e == '\n' || e == '\r') {
                        // An escaped line end joins two lines: neither the backslash nor the line
                        // end, CRLF included, reaches the value.
                        if (i < to) {
                            const char e2 = str.at(i);
                            if ((e2 == '\n' || e2 == '\r') && e2 != e)
                                ++i;
                        }
                    }
                    chopLimit = current.size();
                } else if (c == '"') {
                    ++i;
                    quoted = true;
                    inQuotes = !inQuotes;
                    if (!inQuotes) {
                        state = State::SkipSpaces;
                        leave = true;
                    }
                } else if (c == ',' && !inQuotes) {
                    if (!quoted)
                        chopTrailingSpaces(current, chopLimit);
                    // The first comma outside quotes turns the value into a list: a, "b,c" ,d
                    // gives the three items a and b,c and d.
                    if (!isList) {
                        isList = true;
                        items.clear();
                    }
                    items.append(current);
                    current.clear();
                    quoted = false;
                    ++i;
                    state = State::SkipSpaces;
                    leave = true;
                } else {
                    // Starts one past i, so that a comma inside quotes, which lands here, is taken
                    // as text and the loop moves on.
                    int j = i + 1;
                    while (j < to) {
                        const char d = str.at(j);
                        if (d == '\\' || d == '"' || d == ',')
                            break;
                        ++j;
                    }
                    if (codec) {
                        // Runs are cut only at ASCII bytes, which never occur inside a longer
                        // UTF-8 sequence, so decoding run by run splits no character.
                        current += codec->toUnicode(str.constData() + i, j - i);
                    } else {
                        for (int k = i; k < j; ++k)
                            current += QLatin1Char(str.at(k));
                    }
                    i = j;
                }
            }
            // leave is still false only when the input ran out, whether or not a quote was left
            // open.
            if (!leave) {
                if (!quoted)
                    chopTrailingSpaces(current, chopLimit);
                state = State::End;
            }
            break;
        }
        case State::Hex:
        case State::Oct: {
            const bool hex = state == State::Hex;
            // Digits are taken without a limit: \x41 gives U+0041, while \x41b is the one
            // character U+041B, not an A followed by a b.
            while (true) {
                if (i >= to) {
                    current += QChar(escapeValue);
                    state = State::End;
                    break;
                }
                char c = str.at(i);
                int digit = -1;
                if (hex) {
                    if (c >= 'a')
                        c = char(c - ('a' - 'A'));
                    if (c >= '0' && c <= '9')
                        digit = c - '0';
                    else if (c >= 'A' && c <= 'F')
                        digit = c - 'A' + 10;
                } else if (c >= '0' && c <= '7') {
                    digit = c - '0';
                }
                if (digit < 0) {
                    current += QChar(escapeValue);
                    // The byte that ended the digits is not consumed; the Normal state reads it
                    // next.
                    state = State::Normal;
                    break;
                }
                // Wraps as the reader's int does; only the low 16 bits make the character.
                escapeValue = int((unsigned(escapeValue) << (hex ? 4 : 3)) + unsigned(digit));
                ++i;
            }
            break;
        }
        case State::End:
            break;
        }
    }
    if (isList) {
        items.append(current);
        return items;
    }
    // A value without a list comma gives exactly one item, even when it is empty.
    return {current};
}

// ---- the serialized value, walked before Qt reads it ----------------------------------------

// QDataStream versions: QSettings reads "@Variant(" as 4.0 and "@DateTime(" as 5.6; the others
// are where the stream format of a type changed.
constexpr int StreamQt4_0 = 7;
constexpr int StreamQt4_2 = 8;  // a null flag after the type
constexpr int StreamQt4_6 = 12; // float as double
constexpr int StreamQt5_0 = 13; // Qt 5 type ids, 64-bit dates
constexpr int StreamQt5_2 = 15; // time specs with an offset
constexpr int StreamQt5_6 = 17;
// Limits the recursion through nested(): 16 levels below the outermost variant pass, the 17th is
// refused.
constexpr int MaxDepth = 16;

// Steps through the stream in the order QDataStream would read it, but only moves m_pos. The bool
// methods give false once something does not fit; their callers then stop at once and the reason
// stays in m_problem. The bytes are held by reference, so they must outlive the walk.
class VariantWalk
{
public:
    VariantWalk(const QByteArray &bytes, int version) : m_bytes(bytes), m_version(version) {}

    // The result of variant() can be dropped because each false passes through fail(), which sets
    // the text. Bytes left over after the value are not reported; the closing parenthesis is
    // normally one of them.
    QString problem()
    {
        variant();
        return m_problem;
    }

private:
    // Keeps the first reason, and returns false so that a caller can report and leave in one
    // statement.
    bool fail(const QString &why)
    {
        if (m_problem.isEmpty())
            m_problem = why;
        return false;
    }
    qint64 left() const { return qint64(m_bytes.size()) - m_pos; }
    // The size is 64 bits wide so that it is compared before it is narrowed; once n is within
    // left() it fits an int.
    bool skip(qint64 n, const char *what)
    {
        if (n > left())
            return fail(QStringLiteral("%1 needs %2 bytes, %3 present").arg(QLatin1String(what)).arg(n).arg(left()));
        m_pos += int(n);
        return true;
    }
    // Puts the bytes together as big-endian, the default order of QDataStream.
    bool word(quint32 &v, const char *what)
    {
        if (left() < 4)
            return fail(QStringLiteral("%1 cut short").arg(QLatin1String(what)));
        v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 8) | quint8(m_bytes.at(m_pos + k));
        m_pos += 4;
        return true;
    }
    // A count of elements of at least `each` bytes must fit what is left.
    bool count(quint32 &n, qint64 each, const char *what)
    {
        if (!word(n, what))
            return false;
        // Multiplied in 64 bits, where a 32-bit count times these small sizes cannot overflow. A
        // list that declares 1000 elements of 4 bytes with 20 bytes left fails here, before the
        // loop over them begins.
        if (qint64(n) * each > left())
            return fail(QStringLiteral("%1 declares %2 elements, %3 bytes present").arg(QLatin1String(what)).arg(n).arg(left()));
        return true;
    }
    bool bytes(const char *what, bool utf16)
    {
        quint32 n = 0;
        if (!word(n, what))
            return false;
        // No bytes follow this length. It has to be caught before the odd-length test, which it
        // would fail.
        if (n == 0xFFFFFFFFu)
            return true; // null
        if (utf16 && (n & 1u))
            return fail(QStringLiteral("%1 of odd length").arg(QLatin1String(what)));
        if (qint64(n) > left())
            return fail(QStringLiteral("%1 declares %2 bytes, %3 present").arg(QLatin1String(what)).arg(n).arg(left()));
        m_pos += int(n);
        return true;
    }
    bool string() { return bytes("string", true); }
    bool byteArray() { return bytes("byte array", false); }
    // each is the smallest size an element can have, not its real one: it lets count() reject
    // impossible counts, while element checks what is there.
    bool list(bool (VariantWalk::*element)(), qint64 each, const char *what)
    {
        quint32 n = 0;
        if (!count(n, each, what))
            return false;
        for (quint32 k = 0; k < n; ++k) {
            if (!(this->*element)())
                return false;
        }
        return true;
    }
    int variantBytes() const { return m_version >= StreamQt4_2 ? 5 : 4; }
    // Variants inside a list or map come through here, so m_depth rises with each level and falls
    // again on the way out.
    bool nested()
    {
        if (++m_depth > MaxDepth)
            return fail(QStringLiteral("nested deeper than %1").arg(MaxDepth));
        const bool ok = variant();
        --m_depth;
        return ok;
    }
    bool map()
    {
        quint32 n = 0;
        // The smallest pair is a key of just its 4-byte length plus the smallest variant: 8 bytes
        // in the Qt 4.0 form, 9 from 4.2 on.
        if (!count(n, 4 + variantBytes(), "map"))
            return false;
        for (quint32 k = 0; k < n; ++k) {
            if (!string() || !nested())
                return false;
        }
        return true;
    }
    bool date() { return skip(m_version < StreamQt5_0 ? 4 : 8, "date"); }
    bool dateTime()
    {
        if (!date() || !skip(4, "time"))
            return false;
        if (left() < 1)
            return fail(QStringLiteral("date and time cut short"));
        const quint8 spec = quint8(m_bytes.at(m_pos++));
        if (m_version < StreamQt5_2)
            return true;
        if (spec == 2) // offset from UTC
            return skip(4, "offset");
        // A zone brings further data that is not walked here, so it is reported instead.
        if (spec > 2)
            return fail(QStringLiteral("date and time in a time zone"));
        return true;
    }

    // Reads one type word, then moves past the payload that belongs to it; lists and maps come
    // back here through nested().
    bool variant()
    {
        quint32 type = 0;
        if (!word(type, "type"))
            return false;
        // Older ids are first mapped to the Qt 5 ones, so that one switch serves both forms: 135
        // becomes 38, the float case below.
        if (m_version < StreamQt5_0) { // the ids of the Qt 4 stream
            if (type == 127)
                type = 1024;
            else if (type >= 128 && type != 1024)
                type -= 97;
            else if (type == 75)
                type = 121;
            else if (type > 75 && type <= 86)
                type -= 1;
        }
        // The flag's value is not looked at: the payload is walked whether it is set or not.
        if (m_version >= StreamQt4_2 && !skip(1, "null flag"))
            return false;
        bool ok = true;
        switch (type) {
        case 0: // invalid; the Qt 4 form carries a string
            ok = m_version < StreamQt5_0 ? string() : true;
            break;
        case 1: case 34: case 37: case 40: // bool, char, uchar, schar
            ok = skip(1, "value");
            break;
        case 7: case 33: case 36: // QChar, short, ushort
            ok = skip(2, "value");
            break;
        case 2: case 3: // int, uint
            ok = skip(4, "value");
            break;
        case 38: // float: a double from Qt 4.6 on
            ok = skip(m_version >= StreamQt4_6 ? 8 : 4, "value");
            break;
        case 4: case 5: case 6: case 32: case 35: // long long, ulong long, double, long, ulong
            ok = skip(8, "value");
            break;
        case 10:
            ok = string();
            break;
        case 12:
            ok = byteArray();
            break;
        case 11:
            // The least a string takes is its 4-byte length word alone.
            ok = list(&VariantWalk::string, 4, "string list");
            break;
        case 49:
            ok = list(&VariantWalk::byteArray, 4, "byte array list");
            break;
        case 9:
            ok = list(&VariantWalk::nested, variantBytes(), "list");
            break;
        case 8: case 28:
            ok = map();
            break;
        case 13: { // bit array
            quint32 bits = 0;
            // Rounds up to whole bytes: 9 bits take (9 + 7) / 8 = 2. Widening first keeps the sum
            // from wrapping near the top of the 32-bit range.
            ok = word(bits, "bit array") && skip((qint64(bits) + 7) / 8, "bit array");
            break;
        }
        case 14:
            ok = date();
            break;
        case 15:
            ok = skip(4, "time");
            break;
        case 16:
            ok = dateTime();
            break;
        case 21: case 25: // size, point
            ok = skip(8, "value");
            break;
        case 19: case 23: case 22: case 26: // rect, line, size f, point f
            ok = skip(16, "value");
            break;
        case 20: case 24: // rect f, line f
            ok = skip(32, "value");
            break;
        // A type of unknown size cannot be stepped over, so nothing after it could be checked
        // either; the whole value is refused.
        default:
            if (type >= 64 && type <= 127)
                return fail(QStringLiteral("type %1 is a GUI type, not a settings value").arg(type));
            return fail(QStringLiteral("type %1 is not a settings value").arg(type));
        }
        return ok;
    }

    const QByteArray &m_bytes;
    int m_version;
    int m_pos = 0;
    int m_depth = 0;
    QString m_problem;
};

// Why the value QSettings makes of this string cannot be read safely; empty when it can.
QString stringProblem(const QString &s)
{
    // Strings that cannot be a streamed form leave here. "@Variant()" goes on to the walk with
    // just its parenthesis, one byte, and is reported as type cut short.
    if (!s.startsWith(QLatin1Char('@')) || !s.endsWith(QLatin1Char(')')))
        return QString();
    // The length of the prefix, which also tells the two forms apart in the call below.
    int offset = 0;
    if (s.startsWith(QLatin1String("@Variant(")))
        offset = 9;
    else if (s.startsWith(QLatin1String("@DateTime(")))
        offset = 10;
    else
        return QString();
    // QSettings streams the rest as Latin-1, the closing parenthesis included.
    return variantProblem(s.mid(offset).toLatin1(), offset == 10);
}

// ---- the file --------------------------------------------------------------------------------

struct Entry
{
    Line line;
    QByteArray section;
};

// The public findings together with what repair() needs: the bytes as read and the entries to cut
// out. The positions in bad refer to bytes and run upward, since the scan goes from front to back.
struct Scan
{
    Check check;
    QByteArray bytes;
    QList<Entry> bad;
};

// Builds section/key for messages, as it stands in the file: escapes are not resolved and the key
// is cut at 80 bytes. The entry must have an '=', so equals must not be -1.
QString keyText(const QByteArray &bytes, const Entry &e)
{
    int keyEnd = e.line.equals;
    while (keyEnd > e.line.start && (bytes.at(keyEnd - 1) == ' ' || bytes.at(keyEnd - 1) == '\t'))
        --keyEnd;
    const QByteArray key = bytes.mid(e.line.start, qMin(keyEnd - e.line.start, 80));
    return QString::fromLatin1(e.section) + QLatin1Char('/') + QString::fromLatin1(key);
}

// The line must have an '='. Each item of a list is tested by itself, and the first reason found
// stands for the whole entry.
QString entryProblem(const QByteArray &bytes, const Line &line, QTextCodec *codec)
{
    const QStringList items = unescapedValue(bytes, line.equals + 1, line.start + line.length, codec);
    for (const QString &item : items) {
        const QString why = stringProblem(item);
        if (!why.isEmpty())
            return why;
    }
    return QString();
}

// Reads s.bytes and fills s.bad and the lists unreadable, reasons and lines of s.check. These four
// grow together, so one index fits them all.
void scanBytes(Scan &s)
{
    const QByteArray &bytes = s.bytes;
    // The streamed forms can only be spelled with '@' or an escape.
    if (!bytes.contains('@') && !bytes.contains('\\'))
        return;
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    QTextCodec *utf8 = bom ? QTextCodec::codecForName("UTF-8") : nullptr;
    int pos = bom ? 3 : 0;
    // Entries before the first section header are reported under this name.
    QByteArray section = "General";
    Line line;
    while (nextLine(bytes, pos, line)) {
        if (bytes.at(line.start) == '[') {
            const int close = bytes.indexOf(']', line.start);
            // The ']' may be missing or belong to a later line; the name then runs to the end of
            // this one.
            const int end = close < 0 || close >= line.start + line.length ? line.start + line.length : close;
            section = bytes.mid(line.start + 1, qMin(end - line.start - 1, 80));
            continue;
        }
        if (line.equals < 0)
            continue;
        // After a byte-order mark the value is read both ways: as UTF-8, and as Latin-1 should
        // the reader take the mark for part of the text.
        QString why = entryProblem(bytes, line, nullptr);
        if (why.isEmpty() && utf8)
            why = entryProblem(bytes, line, utf8);
        if (!why.isEmpty()) {
            const Entry e{line, section};
            s.bad.append(e);
            s.check.unreadable.append(keyText(bytes, e));
            s.check.reasons.append(why);
            s.check.lines.append(lineAt(bytes, line.start));
        }
    }
}

Scan scan(const QString &iniFile)
{
    Scan s;
    const QFileInfo info(iniFile);
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    s.check.exists = info.exists() || info.isSymLink();
    if (!s.check.exists)
        return s;
    const GuardedFile::Read read = GuardedFile::read(iniFile, MaxFileBytes);
    switch (read.status) {
    case GuardedFile::Status::Ok:
        break;
    case GuardedFile::Status::Missing: // a dangling link
    case GuardedFile::Status::NotRegular:
        s.check.regularFile = false;
        return s;
    case GuardedFile::Status::TooLarge:
        s.check.tooLarge = true;
        return s;
    case GuardedFile::Status::Unreadable:
    case GuardedFile::Status::Unwritable:
        return s; // QSettings cannot read it either: it starts empty
    }
    s.bytes = read.bytes;
    scanBytes(s);
    return s;
}

// QFile::rename would refuse a dangling link and fall back to copying, which blocks on a FIFO.
bool keepAside(const QString &iniFile)
{
    return GuardedFile::moveAside(iniFile, QStringLiteral(".damaged"));
}

bool writeWhole(const QString &file, const QByteArray &bytes)
{
    return GuardedFile::saveWhole(file, bytes) == GuardedFile::Status::Ok;
}

} // namespace

// The bytes are what follows the opening parenthesis. The form fixes the stream version, and with
// it the id mapping, the null flag and the size of a date.
QString variantProblem(const QByteArray &bytes, bool dateTimeForm)
{
    return VariantWalk(bytes, dateTimeForm ? StreamQt5_6 : StreamQt4_0).problem();
}

// Runs the same scan on bytes in memory. The size limit is tested here because no
// GuardedFile::read() applied it; exactly MaxFileBytes still passes.
Check checkBytes(const QByteArray &bytes)
{
    Scan s;
    s.check.exists = true;
    if (bytes.size() > MaxFileBytes) {
        s.check.tooLarge = true;
        return s.check;
    }
    s.bytes = bytes;
    scanBytes(s);
    return s.check;
}

int lineAt(const QByteArray &bytes, int pos)
{
    int line = 1;
    const int end = qMin(pos, bytes.size());
    for (int i = 0; i < end; ++i)
        line += endsLine(bytes, i) ? 1 : 0;
    return line;
}

// Returns the first problem only, and a default LineProblem when there is none. Lines starting
// with ';' never get here, since nextLine() skips them, so only '#' comments need the tests below.
LineProblem formatProblem(const QByteArray &bytes)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    int pos = bom ? 3 : 0;
    // Counted along: a file of many lines is walked once.
    int counted = 0;
    int lineNo = 1;
    // counted only moves forward, so the positions passed in must not decrease; the line starts
    // from nextLine() rise.
    const auto lineOf = [&](int at) {
        for (; counted < at; ++counted)
            lineNo += endsLine(bytes, counted) ? 1 : 0;
        return lineNo;
    };
    Line line;
    while (nextLine(bytes, pos, line)) {
        const char first = bytes.at(line.start);
        if (first == '[') {
            const int close = bytes.indexOf(']', line.start);
            if (close < 0 || close >= line.start + line.length)
                return {lineOf(line.start), QCoreApplication::translate("IniGuard", "节名缺少“]”")};
            continue;
        }
        // QSettings passes over a line without "=" and says the file is badly formed: fine for
        // a comment, a loss for anything else.
        if (line.equals < 0 && first != '#')
            return {lineOf(line.start), QCoreApplication::translate("IniGuard", "不是“键=值”条目")};
        // A quote (or an escaped line end) carries QSettings' comment on over the next lines,
        // and the entries there with it.
        if (line.equals < 0) {
            // Wraps the bytes without copying them, so the view must not outlive them.
            const QByteArray text = QByteArray::fromRawData(bytes.constData() + line.start, line.length);
            if (text.contains('\n') || text.contains('\r'))
                return {lineOf(line.start), QCoreApplication::translate("IniGuard", "注释延续到下一行（引号或行末的“\\”）")};
        }
    }
    return {};
}

// Reports the first entry that runs over a line end or the first NUL, whichever the walk meets
// first. Section headers and lines without '=' are passed over.
LineProblem oneLineProblem(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    int pos = bom ? 3 : 0;
    Line line;
    while (nextLine(bytes, pos, line)) {
        // A NUL before the end of this line wins, even when the line also carries over: with a NUL
        // at 40 in a line from 30 to 50, the NUL is reported.
        if (nul >= 0 && nul < line.start + line.length)
            break;
        if (line.equals < 0 || bytes.at(line.start) == '[')
            continue;
        const QByteArray text = QByteArray::fromRawData(bytes.constData() + line.start, line.length);
        if (text.contains('\n') || text.contains('\r'))
            return {lineAt(bytes, line.start),
                    QCoreApplication::translate("IniGuard", "值延续到下一行（未闭合的引号或行末的“\\”）")};
    }
    if (nul >= 0)
        return {lineAt(bytes, nul), QCoreApplication::translate("IniGuard", "含有空字符（NUL）")};
    return {};
}

// Names the encoding when the bytes look like UTF-16 or UTF-32, else gives an empty string. The
// UTF-32 LE mark begins with the UTF-16 LE one, so it must be tested first.
QString unreadableEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        return QStringLiteral("UTF-32 LE");
    if (bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return QStringLiteral("UTF-32 BE");
    if (bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16 LE");
    if (bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16 BE");
    // Without a mark: ASCII text in UTF-16 or UTF-32 has a NUL beside every character.
    const int n = qMin(bytes.size(), 64) & ~3;
    // n is at most 64 and a multiple of 4, so each of the four byte columns holds n / 4 bytes: 70
    // bytes give 64, 10 give 8.
    if (n < 4)
        return QString();
    int zeros[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i)
        zeros[i % 4] += bytes.at(i) == '\0' ? 1 : 0;
    const int quarter = n / 4;
    // A column must be all NUL or hold none. "AB" in UTF-16 LE is 41 00 42 00, which counts 0, 1,
    // 0, 1 with quarter at 1. One character above U+00FF in the sample is enough for no match.
    if (zeros[0] == 0 && zeros[1] == quarter && zeros[2] == quarter && zeros[3] == quarter)
        return QStringLiteral("UTF-32 LE");
    if (zeros[3] == 0 && zeros[0] == quarter && zeros[1] == quarter && zeros[2] == quarter)
        return QStringLiteral("UTF-32 BE");
    if (zeros[0] == 0 && zeros[2] == 0 && zeros[1] == quarter && zeros[3] == quarter)
        return QStringLiteral("UTF-16 LE");
    if (zeros[1] == 0 && zeros[3] == 0 && zeros[0] == quarter && zeros[2] == quarter)
        return QStringLiteral("UTF-16 BE");
    return QString();
}

// A rough count by physical lines: it splits at LF only and, unlike nextLine(), knows no quotes or
// escapes. "[a]", "x=1" and ";y=2" on three lines give 1.
int entryLines(const QByteArray &bytes)
{
    int n = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith('[') && !t.startsWith(';') && !t.startsWith('#') && t.contains('='))
            ++n;
    }
    return n;
}

Check check(const QString &iniFile)
{
    return scan(iniFile).check;
}

// Leaves the file alone when the check passes. A file that is too large or not regular is moved
// aside whole; otherwise the bad entries are cut out after a copy is kept. usable turns false when
// one of these steps fails, and notes says what happened.
Repair repair(const QString &iniFile)
{
    Repair r;
    Scan s = scan(iniFile);
    if (s.check.ok())
        return r;
    if (!s.check.regularFile || s.check.tooLarge) {
        const QString why = s.check.tooLarge ? QStringLiteral("larger than %1 bytes").arg(MaxFileBytes)
                                             : QStringLiteral("not a regular file");
        r.usable = keepAside(iniFile);
        r.notes.append(r.usable ? QStringLiteral("%1 is %2: moved aside to %1.damaged, settings start empty")
                                      .arg(iniFile, why)
                                : QStringLiteral("%1 is %2 and cannot be moved aside").arg(iniFile, why));
        return r;
    }
    // Keep the file as it was, then write it again without the entries that cannot be read.
    // Nothing is changed until the copy is read back whole.
    const QString aside = iniFile + QStringLiteral(".damaged");
    if (!writeWhole(aside, s.bytes) || GuardedFile::read(aside, MaxFileBytes).bytes != s.bytes) {
        r.usable = false;
        r.notes.append(QStringLiteral("%1 holds unreadable entries and cannot be kept aside").arg(iniFile));
        return r;
    }
    QByteArray kept = s.bytes;
    // Goes from the last entry to the first, so that the positions still to come stay valid: with
    // bad lines at 10 and 50, cutting at 10 first would shift the one at 50. The line end is not
    // part of the length and stays.
    for (int k = s.bad.size() - 1; k >= 0; --k)
        kept.remove(s.bad.at(k).line.start, s.bad.at(k).line.length);
    // What is left must pass by itself (taking a line out can join what stood around it).
    if (!checkBytes(kept).ok())
        kept.clear();
    // The path is resolved first, so for a symbolic link the target is what gets written.
    if (!writeWhole(QFileInfo(iniFile).canonicalFilePath(), kept)) {
        r.usable = false;
        r.notes.append(QStringLiteral("%1 holds unreadable entries and cannot be rewritten").arg(iniFile));
        return r;
    }
    for (int k = 0; k < s.check.unreadable.size(); ++k)
        r.notes.append(QStringLiteral("%1: entry %2 cannot be read, removed (%3; the file as it was is %1.damaged)")
                           .arg(iniFile, s.check.unreadable.at(k), s.check.reasons.value(k)));
    return r;
}

} // namespace IniGuard
