/*
 * Scans raw XML bytes once, building nothing, and lets only text within the limits reach
 * QDomDocument. The scan moves from one '<' to the next and skips comments, CDATA and processing
 * instructions whole, so tags written inside them are not counted. It does not judge whether the
 * text is well formed: an empty answer means only that the parser may have it.
 */
#include "platform/serializer/XmlGuard.h"

#include <QDomDocument>

#include <cstring>

namespace {

bool startsWith(const char *p, const char *end, const char *lit, int n)
{
    // The length is compared first, so memcmp never reads past the end.
    return end - p >= n && memcmp(p, lit, size_t(n)) == 0;
}

// Index just past `lit` at or after `from`, or -1.
const char *skipPast(const char *from, const char *end, const char *lit, int n)
{
    for (const char *p = from; end - p >= n; ++p) {
        if (memcmp(p, lit, size_t(n)) == 0)
            return p + n;
    }
    return nullptr;
}

} // namespace

QString xmlGuardCheck(const QByteArray &text, const XmlGuardLimits &limits)
{
    if (text.size() > limits.maxBytes)
        return QStringLiteral("XML text larger than %1 bytes").arg(limits.maxBytes);
    if (text.contains('\0'))
        return QStringLiteral("XML text holds NUL bytes");
    const char *p = text.constData();
    const char *const end = p + text.size();
    int depth = 0;
    int elements = 0;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        // Anything left unterminated is not XML; the parser reports it.
        if (startsWith(p, end, "<!--", 4)) {
            // The search starts behind the opening, so the dashes of "<!-->" are not taken for the
            // closing ones as well.
            p = skipPast(p + 4, end, "-->", 3);
        } else if (startsWith(p, end, "<![CDATA[", 9)) {
            p = skipPast(p + 9, end, "]]>", 3);
        } else if (startsWith(p, end, "<!", 2)) {
            // Must come after the comment and CDATA tests, because both of those begin with "<!"
            // too.
            return QStringLiteral("XML declarations (DOCTYPE, ENTITY) are not accepted");
        } else if (startsWith(p, end, "<?", 2)) {
            p = skipPast(p + 2, end, "?>", 2);
        } else if (startsWith(p, end, "</", 2)) {
            --depth;
            p = skipPast(p + 2, end, ">", 1);
        } else {
            // Start tag: find its '>' outside quoted attribute values.
            const char *q = p + 1;
            // Holds the quote character that is open, or 0. In <a b="x>y"> the first '>' is met
            // while it is '"', so the tag ends at the second.
            char quote = 0;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote)
                        quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (q >= end)
                return QString();
            // Self-closing elements count here as well.
            if (++elements > limits.maxElements)
                return QStringLiteral("XML text holds more than %1 elements").arg(limits.maxElements);
            // "<a/>" opens no level: the left side is false and ++depth is not run. With maxDepth
            // 32 the 33rd open level is refused. q[-1] is at least the '<' itself, so it stays
            // inside the text.
            if (q[-1] != '/' && ++depth > limits.maxDepth)
                return QStringLiteral("XML elements nested deeper than %1").arg(limits.maxDepth);
            p = q + 1;
        }
        if (!p)
            return QString();
    }
    return QString();
}

bool guardedSetContent(QDomDocument &doc, const QByteArray &text, QString *error, const XmlGuardLimits &limits)
{
    doc.clear();
    QString why = xmlGuardCheck(text, limits);
    if (why.isEmpty()) {
        QString msg;
        int line = 0;
        int column = 0;
        // With namespace processing off (false), a name with colons stays whole in tagName().
        if (!doc.setContent(text, false, &msg, &line, &column)) {
            why = QStringLiteral("%1 (line %2, column %3)").arg(msg).arg(line).arg(column);
            // Drops whatever the parser may have built before the error.
            doc.clear();
        }
    }
    if (error)
        *error = why;
    return why.isEmpty();
}
