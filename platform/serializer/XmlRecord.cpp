/*
 * Converts records to XML and back by walking their meta-object properties in index order. For
 * writing, toXml() sets a per-thread current document, the property getters create their nodes in
 * it, and writeNode() turns the finished tree into text. For reading, the text passes the guard
 * and the parser, then fromXml() hands child elements to the property setters by position. The
 * order of a record's properties is therefore part of the format: moving one changes how existing
 * text is read.
 */
#include "platform/serializer/XmlRecord.h"

#include "platform/serializer/XmlGuard.h"

#include <QMetaProperty>
#include <QXmlStreamWriter>

namespace {

// The document the getters create their elements in while a record is written.
thread_local QDomDocument *t_document = nullptr;

// Sets the thread's current document and puts the earlier one back at the end, so a toXml() run
// inside another leaves the outer one its document.
struct DocumentScope
{
    QDomDocument *previous;
    explicit DocumentScope(QDomDocument *doc) : previous(t_document) { t_document = doc; }
    ~DocumentScope() { t_document = previous; }
};

// Property indexes count from the base class on, so the base's count is the index of the first
// subclass property.
int firstOwnProperty()
{
    return XmlRecord::staticMetaObject.propertyCount();
}

// Attributes in a fixed order, so the text does not depend on the DOM's hash order.
int attributeRank(const QString &name)
{
    static const QStringList order{QStringLiteral("type"), QStringLiteral("index"), QStringLiteral("key"),
                                   QStringLiteral("value")};
    const int i = order.indexOf(name);
    // Names outside the list share rank 4, behind "value" at 3, and are then sorted by name.
    return i < 0 ? order.size() : i;
}

void writeNode(QXmlStreamWriter &w, const QDomNode &node)
{
    if (node.isText()) {
        w.writeCharacters(node.toText().data());
        return;
    }
    // Comments and other kinds of node are left out of the text.
    if (!node.isElement())
        return;
    const QDomElement e = node.toElement();
    w.writeStartElement(e.tagName());
    const QDomNamedNodeMap attrs = e.attributes();
    QList<QDomAttr> sorted;
    for (int i = 0; i < attrs.count(); ++i)
        sorted.append(attrs.item(i).toAttr());
    std::sort(sorted.begin(), sorted.end(), [](const QDomAttr &a, const QDomAttr &b) {
        const int ra = attributeRank(a.name()), rb = attributeRank(b.name());
        return ra != rb ? ra < rb : a.name() < b.name();
    });
    for (const QDomAttr &a : qAsConst(sorted))
        w.writeAttribute(a.name(), a.value());
    for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling())
        writeNode(w, c);
    w.writeEndElement();
}

// The texts "7" and "9" give two items with index 0 and 1. Both attributes are for the reader of
// the text only: childTexts() goes by element order and looks at neither.
QDomNode listElement(const char *name, const char *itemType, const QStringList &texts)
{
    QDomDocument &doc = XmlRecord::document();
    QDomElement e = XmlRecord::element(name);
    e.setAttribute(QStringLiteral("type"), QStringLiteral("array"));
    for (int i = 0; i < texts.size(); ++i) {
        QDomElement item = doc.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("type"), QLatin1String(itemType));
        item.setAttribute(QStringLiteral("index"), i);
        item.appendChild(doc.createTextNode(texts.at(i)));
        e.appendChild(item);
    }
    return e;
}

// A null node has no children and gives an empty list, so a list whose element is absent is
// emptied.
QStringList childTexts(const QDomNode &node)
{
    QStringList out;
    for (QDomElement c = node.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        out.append(c.text());
    return out;
}

} // namespace

// moc generates no virtual metaObject() for a gadget, so each subclass must override this one
// (ZK_XML_RECORD). Without that the loops over the properties find none and no field is written or
// read.
const QMetaObject *XmlRecord::metaObject() const
{
    return &staticMetaObject;
}

XmlRecord::~XmlRecord() = default;

QDomDocument &XmlRecord::document()
{
    if (t_document)
        return *t_document;
    // Serves getters called outside toXml(). One per thread, as a shared document would be changed
    // by several threads at once.
    thread_local QDomDocument fallback;
    return fallback;
}

QDomElement XmlRecord::element(const char *name)
{
    return document().createElement(QLatin1String(name));
}

QDomElement XmlRecord::toXmlElement() const
{
    const QMetaObject *meta = metaObject();
    // The virtual call gives the subclass's meta-object, hence its qualified name and its
    // properties. A nested record's getter comes back to this method, and its element lands in the
    // same document.
    QDomElement root = document().createElement(QString::fromLatin1(meta->className()));
    for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i)
        root.appendChild(meta->property(i).readOnGadget(this).value<QDomNode>());
    return root;
}

QDomDocument XmlRecord::toXml() const
{
    QDomDocument doc;
    // Declared after doc, so it is destroyed first and the thread's pointer never outlives the
    // document it names.
    DocumentScope scope(&doc);
    doc.appendChild(toXmlElement());
    return doc;
}

QByteArray XmlRecord::toXmlText(int indent) const
{
    const QDomDocument doc = toXml();
    QByteArray text;
    QXmlStreamWriter w(&text);
    // An indent of 0 or less writes the elements without added line breaks.
    w.setAutoFormatting(indent > 0);
    w.setAutoFormattingIndent(indent);
    w.writeStartDocument();
    writeNode(w, doc.documentElement());
    w.writeEndDocument();
    return text;
}

void XmlRecord::fromXml(const QDomNode &node)
{
    // The name of the root element is not compared with the record's class.
    const QDomNode base = node.isDocument() ? QDomNode(node.toDocument().documentElement()) : node;
    const QMetaObject *meta = metaObject();
    // Fields are elements: a comment, processing instruction or stray text between them
    // must not shift every later field onto the wrong element.
    QDomNode child = base.firstChildElement();
    for (int i = firstOwnProperty(); i < meta->propertyCount(); ++i) {
        // Once the children run out, the remaining setters get a null node: with three properties
        // and two children the third gets one. Scalars and maps then keep their value, lists are
        // emptied, and a nested record passes null on to its own fields.
        meta->property(i).writeOnGadget(this, QVariant::fromValue(child));
        if (!child.isNull())
            child = child.nextSiblingElement();
    }
}

QString XmlRecord::fromXmlText(const QByteArray &text)
{
    QDomDocument doc;
    QString error;
    if (!guardedSetContent(doc, text, &error))
        return error;
    fromXml(doc);
    return QString();
}

// "TRUE", "1" and "-5" are true; "0", "yes" and empty text are false.
bool XmlRecord::toBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, 10);
    return ok && n != 0;
}

// A number out of range is not clamped: 300 with the bounds 0 and 255 gives 0, the same as text
// that is no number.
qint64 XmlRecord::toInteger(const QString &text, qint64 lo, qint64 hi)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    return ok && n >= lo && n <= hi ? n : 0;
}

QDomNode XmlRecord::writeBytes(const char *name, const QList<uint8_t> &list)
{
    QStringList texts;
    // A uint8_t promotes to int here, so 65 is written as "65" and not as a letter.
    for (uint8_t b : list)
        texts.append(QString::number(b));
    return listElement(name, "uint8_t", texts);
}

void XmlRecord::readBytes(const QDomNode &node, QList<uint8_t> &list)
{
    list.clear();
    // An item that does not convert still adds a 0, so the later bytes keep their positions.
    for (const QString &t : childTexts(node))
        list.append(uint8_t(toInteger(t, 0, 255)));
}

QDomNode XmlRecord::writeStrings(const char *name, const QStringList &list)
{
    return listElement(name, "QString", list);
}

void XmlRecord::readStrings(const QDomNode &node, QStringList &list)
{
    list = childTexts(node);
}

QDomNode XmlRecord::writeBoolMap(const char *name, const QMap<int, bool> &map)
{
    QDomElement e = element(name);
    e.setAttribute(QStringLiteral("type"), QStringLiteral("map"));
    // QMap iterates by ascending key, so equal maps give equal text.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDomElement item = document().createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("key"), it.key());
        item.setAttribute(QStringLiteral("value"), scalarText(it.value()));
        e.appendChild(item);
    }
    return e;
}

void XmlRecord::readBoolMap(const QDomNode &node, const char *name, QMap<int, bool> &map)
{
    if (!node.isElement() || node.toElement().tagName() != QLatin1String(name))
        return;
    for (QDomElement c = node.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const int key = int(toInteger(c.attribute(QStringLiteral("key")), std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
        // A key already in the map gets the new value, and of repeated keys the last one counts. A
        // key that does not convert is stored as 0.
        map.insert(key, toBool(c.attribute(QStringLiteral("value"))));
    }
}
