#pragma once

#include <QMap>

// A read-only global table whose contents are built on first use. The object itself is
// constant-initialised, so it is usable from any static initialiser in any translation unit.
// Builders keep their source texts (marked for translation only), so the tables stay in the
// original language whatever translator is installed later.
template <class K, class V>
class StaticTable
{
public:
    using Getter = const QMap<K, V> &(*)();
    constexpr explicit StaticTable(Getter getter) : m_get(getter) {}

    const QMap<K, V> &map() const { return m_get(); }
    operator const QMap<K, V> &() const { return m_get(); }

    V value(const K &key, const V &fallback = V()) const { return m_get().value(key, fallback); }
    V operator[](const K &key) const { return m_get().value(key); }
    bool contains(const K &key) const { return m_get().contains(key); }
    int size() const { return m_get().size(); }
    int count() const { return m_get().size(); }
    QList<K> keys() const { return m_get().keys(); }
    typename QMap<K, V>::const_iterator begin() const { return m_get().cbegin(); }
    typename QMap<K, V>::const_iterator end() const { return m_get().cend(); }
    typename QMap<K, V>::const_iterator constBegin() const { return m_get().cbegin(); }
    typename QMap<K, V>::const_iterator constEnd() const { return m_get().cend(); }

private:
    Getter m_get;
};
