#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMetaType>
#include <QVariant>
#include <functional>

// Q_PROPERTY-driven XML reading and writing of Q_GADGET records.
// Element names are the property names; a record's element is named after its
// class. Lists are written as <name type="array"> with one child per entry
// (strings as <item index="n" type="QString">); on reading every child of a
// list element counts, whatever its name. Lists of records must be registered
// with registerRecordList<T>() once.
class XmlSerializer
{
public:
    template <class T>
    static void read(const QDomNode &node, T &record)
    {
        readGadget(node, T::staticMetaObject, &record);
    }

    template <class T>
    static QDomElement write(QDomDocument &doc, const T &record)
    {
        return writeGadget(doc, T::staticMetaObject, &record);
    }

    template <class T>
    static void registerRecordList()
    {
        const int listType = qRegisterMetaType<QList<T>>();
        ListCodec codec;
        codec.read = [](const QDomElement &listElement) {
            QList<T> list;
            for (QDomElement e = listElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
                T item;
                readGadget(e, T::staticMetaObject, &item);
                list.append(item);
            }
            return QVariant::fromValue(list);
        };
        codec.write = [](QDomDocument &doc, QDomElement &listElement, const QVariant &value) {
            for (const T &item : value.value<QList<T>>())
                listElement.appendChild(writeGadget(doc, T::staticMetaObject, &item));
        };
        listCodecs().insert(listType, codec);
    }

    static void readGadget(const QDomNode &node, const QMetaObject &meta, void *gadget);
    static QDomElement writeGadget(QDomDocument &doc, const QMetaObject &meta, const void *gadget);

    // Element name of a record: the class name without its namespace.
    static QString recordName(const QMetaObject &meta);

private:
    struct ListCodec
    {
        std::function<QVariant(const QDomElement &)> read;
        std::function<void(QDomDocument &, QDomElement &, const QVariant &)> write;
    };
    static QHash<int, ListCodec> &listCodecs();
};
