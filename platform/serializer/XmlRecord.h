#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <type_traits>

Q_DECLARE_METATYPE(QDomNode)

// Base of value records whose fields are properties of type QDomNode: a property's getter
// builds the field's XML element, its setter takes the field back from an element.
//
// The form: the document root is named by the record's qualified class name and holds one
// child per property, in property order. A scalar is <field>text</field> (numbers in decimal,
// bools as true/false); a nested record is its own element, named by its class; a list is
// <field type="array"> with <item type="T" index="i"> children; a map of int to bool is
// <field type="map"> with <item key="k" value="true"/> children.
//
// Reading hands the k-th child element of the record's element to the k-th property (comments
// and other nodes in between are passed over). A scalar
// is taken only from an element named like its field; text that does not convert gives 0
// (false, empty). A list is emptied first and takes every child element's text whatever its
// name; a map is only added to. Numbers are read in decimal only.
//
// Records are used by value and derive from XmlRecord alone (single inheritance). Writing and
// reading touch only the record and a per-thread document, so any thread may do either.
class XmlRecord
{
    Q_GADGET
public:
    XmlRecord() = default;
    XmlRecord(const XmlRecord &) = default;
    XmlRecord &operator=(const XmlRecord &) = default;
    virtual const QMetaObject *metaObject() const;
    virtual ~XmlRecord();

    QDomDocument toXml() const;
    QByteArray toXmlText(int indent = 2) const;
    void fromXml(const QDomNode &node);
    // Guarded parse (see XmlGuard.h) of a whole document, then fromXml. Empty on success;
    // on failure the record is unchanged.
    QString fromXmlText(const QByteArray &text);

    // The record as one element of the document being written.
    QDomElement toXmlElement() const;

    // Helpers behind the field macros.
    static QDomDocument &document();
    static QDomElement element(const char *name);
    template <class T>
    static QDomNode writeScalar(const char *name, const T &value)
    {
        QDomElement e = element(name);
        e.appendChild(document().createTextNode(scalarText(value)));
        return e;
    }
    template <class T>
    static void readScalar(const QDomNode &node, const char *name, T &value)
    {
        if (!node.isElement() || node.toElement().tagName() != QLatin1String(name))
            return;
        value = scalarValue<T>(node.toElement().text());
    }
    static QDomNode writeBytes(const char *name, const QList<uint8_t> &list);
    static void readBytes(const QDomNode &node, QList<uint8_t> &list);
    static QDomNode writeStrings(const char *name, const QStringList &list);
    static void readStrings(const QDomNode &node, QStringList &list);
    static QDomNode writeBoolMap(const char *name, const QMap<int, bool> &map);
    static void readBoolMap(const QDomNode &node, const char *name, QMap<int, bool> &map);

private:
    static QString scalarText(const QString &v) { return v; }
    static QString scalarText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    template <class T>
    static QString scalarText(const T &v)
    {
        if constexpr (std::is_enum_v<T>)
            return QString::number(qint64(v));
        else if constexpr (std::is_unsigned_v<T>)
            return QString::number(quint64(v));
        else
            return QString::number(qint64(v));
    }
    static bool toBool(const QString &text);
    static qint64 toInteger(const QString &text, qint64 lo, qint64 hi);
    template <class T>
    static T scalarValue(const QString &text)
    {
        if constexpr (std::is_same_v<T, QString>) {
            return text;
        } else if constexpr (std::is_same_v<T, bool>) {
            return toBool(text);
        } else if constexpr (std::is_enum_v<T>) {
            using U = std::underlying_type_t<T>;
            return T(toInteger(text, qint64(std::numeric_limits<U>::min()), qint64(std::numeric_limits<U>::max())));
        } else {
            static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "unsupported field type");
            return T(toInteger(text, qint64(std::numeric_limits<T>::min()), qint64(std::numeric_limits<T>::max())));
        }
    }
};

// Field declarations for XmlRecord subclasses (each opens a public section).
#define ZK_XML_FIELD(Type, name, init)                                                                \
    Q_PROPERTY(QDomNode name READ xml_get_##name WRITE xml_set_##name)                                \
public:                                                                                               \
    Type name = init;                                                                                 \
    QDomNode xml_get_##name() const { return XmlRecord::writeScalar(#name, name); }                   \
    void xml_set_##name(const QDomNode &node) { XmlRecord::readScalar(node, #name, name); }

#define ZK_XML_PART(Type, name)                                                                       \
    Q_PROPERTY(QDomNode name READ xml_get_##name WRITE xml_set_##name)                                \
public:                                                                                               \
    Type name;                                                                                        \
    QDomNode xml_get_##name() const { return name.toXmlElement(); }                                   \
    void xml_set_##name(const QDomNode &node) { name.fromXml(node); }

#define ZK_XML_BYTES(name)                                                                            \
    Q_PROPERTY(QDomNode name READ xml_get_##name WRITE xml_set_##name)                                \
public:                                                                                               \
    QList<uint8_t> name;                                                                              \
    QDomNode xml_get_##name() const { return XmlRecord::writeBytes(#name, name); }                    \
    void xml_set_##name(const QDomNode &node) { XmlRecord::readBytes(node, name); }

#define ZK_XML_STRINGS(name)                                                                          \
    Q_PROPERTY(QDomNode name READ xml_get_##name WRITE xml_set_##name)                                \
public:                                                                                               \
    QStringList name;                                                                                 \
    QDomNode xml_get_##name() const { return XmlRecord::writeStrings(#name, name); }                  \
    void xml_set_##name(const QDomNode &node) { XmlRecord::readStrings(node, name); }

#define ZK_XML_BOOLMAP(name)                                                                          \
    Q_PROPERTY(QDomNode name READ xml_get_##name WRITE xml_set_##name)                                \
public:                                                                                               \
    QMap<int, bool> name;                                                                             \
    QDomNode xml_get_##name() const { return XmlRecord::writeBoolMap(#name, name); }                  \
    void xml_set_##name(const QDomNode &node) { XmlRecord::readBoolMap(node, #name, name); }

// In each subclass, after Q_GADGET: the virtual meta-object of the record.
#define ZK_XML_RECORD                                                                                 \
public:                                                                                               \
    const QMetaObject *metaObject() const override { return &staticMetaObject; }
