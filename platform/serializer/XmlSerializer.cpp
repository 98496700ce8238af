/*
 * Copies the properties of Q_GADGET records to and from DOM elements through their meta-objects.
 * Both directions run the same property loop and pick one of three forms by type id: string list,
 * registered codec, or plain text. The codecs for record lists call back into readGadget() and
 * writeGadget(), so records nest, and the codec table they share must be filled before the first
 * read or write of such a list.
 */
#include "platform/serializer/XmlSerializer.h"

#include <QMetaProperty>
#include <QStringList>

QHash<int, XmlSerializer::ListCodec> &XmlSerializer::listCodecs()
{
    // Built on the first call, so a registration made from another file's static initializer finds
    // it ready.
    static QHash<int, ListCodec> codecs;
    return codecs;
}

QString XmlSerializer::recordName(const QMetaObject &meta)
{
    const QString name = QString::fromLatin1(meta.className());
    // "app::Item" has its last "::" at 3, so mid(5) gives "Item".
    const int sep = name.lastIndexOf(QLatin1String("::"));
    return sep < 0 ? name : name.mid(sep + 2);
}

void XmlSerializer::readGadget(const QDomNode &node, const QMetaObject &meta, void *gadget)
{
    // Properties live inside a child named after the record when there is one.
    QDomNode base = node;
    const QDomElement own = node.firstChildElement(recordName(meta));
    if (!own.isNull())
        base = own;

    // Starts past the inherited properties; those of a base gadget are neither read here nor
    // written by writeGadget().
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        const QDomElement e = base.firstChildElement(QString::fromLatin1(prop.name()));
        if (e.isNull())
            continue;
        const int type = prop.userType();
        QVariant value;
        if (type == QMetaType::QStringList) {
            QStringList list;
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                list.append(c.text());
            value = list;
        } else if (listCodecs().contains(type)) {
            value = listCodecs().value(type).read(e);
        } else {
            value = e.text();
            // Text that does not convert leaves the member as it was, just as a missing element
            // does.
            if (!value.convert(type))
                continue;
        }
        prop.writeOnGadget(gadget, value);
    }
}

QDomElement XmlSerializer::writeGadget(QDomDocument &doc, const QMetaObject &meta, const void *gadget)
{
    QDomElement record = doc.createElement(recordName(meta));
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        QDomElement e = doc.createElement(QString::fromLatin1(prop.name()));
        const QVariant value = prop.readOnGadget(gadget);
        const int type = prop.userType();
        if (type == QMetaType::QStringList) {
            e.setAttribute(QStringLiteral("type"), QStringLiteral("array"));
            const QStringList list = value.toStringList();
            for (int n = 0; n < list.size(); ++n) {
                QDomElement item = doc.createElement(QStringLiteral("item"));
                item.setAttribute(QStringLiteral("index"), n);
                item.setAttribute(QStringLiteral("type"), QStringLiteral("QString"));
                item.appendChild(doc.createTextNode(list.at(n)));
                e.appendChild(item);
            }
        } else if (listCodecs().contains(type)) {
            e.setAttribute(QStringLiteral("type"), QStringLiteral("array"));
            listCodecs().value(type).write(doc, e, value);
        } else {
            e.appendChild(doc.createTextNode(value.toString()));
        }
        record.appendChild(e);
    }
    return record;
}
