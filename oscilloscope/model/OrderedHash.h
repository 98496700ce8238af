#pragma once

#include <QHash>
#include <QList>

// A hash that remembers insertion order: lookups are hashed, iteration follows the order in
// which keys were first inserted. Re-inserting a key keeps its place and takes the new value.
template <class Key, class T>
class OrderedHash
{
public:
    void insert(const Key &key, const T &value)
    {
        if (!m_values.contains(key)) {
            m_positions.insert(key, m_order.size());
            m_order.append(key);
        }
        m_values.insert(key, value);
    }

    // The value of a key; a default-constructed T when the key is absent.
    T value(const Key &key) const { return m_values.value(key); }

    // The first key in insertion order whose value equals `value`, else `defaultKey`.
    Key key(const T &value, const Key &defaultKey = Key()) const
    {
        for (const Key &k : m_order) {
            if (m_values.value(k) == value)
                return k;
        }
        return defaultKey;
    }

    QList<Key> keys() const { return m_order; }
    bool contains(const Key &key) const { return m_values.contains(key); }
    // Position of a key in insertion order, -1 when absent.
    int indexOf(const Key &key) const { return m_positions.value(key, -1); }
    int size() const { return m_order.size(); }

private:
    QHash<Key, T> m_values;
    QList<Key> m_order;
    QHash<Key, int> m_positions;
};
