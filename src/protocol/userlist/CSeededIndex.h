#pragma once

#include "SeededHash.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace COM_TXT {

// Key -> value for the bulk loads of a directory: entries are only ever added (and
// all dropped at once), so they sit in one array in arrival order; the
// open-addressed slots keep half of each key's hash beside its entry number, so a
// probe seldom has to read a key. Keys are texts with data() and size() (QString, or
// views into a message that outlives the index); they are hashed with the per-process
// seeded hash because they come from the server.
template <class Key, class Value> class CSeededIndex
{
public:
    template <class K> static size_t Hash(const K& key)
    {
        return SeededHash(key.data(), size_t(key.size()) * sizeof(*key.data()));
    }

    void Clear()
    {
        m_slots = {};
        m_entries = {};
    }
    // Room for this many keys without growing.
    void Reserve(qsizetype keys)
    {
        if (keys <= qsizetype(m_entries.capacity()))
            return;
        // At least half again: many small directory parts each ask for a little more
        // room, and an exact reserve would copy every entry each time.
        m_entries.reserve(std::max(size_t(keys), m_entries.capacity() + m_entries.capacity() / 2));
        size_t slotCount = 16;
        while (slotCount < 2 * size_t(keys))
            slotCount *= 2;
        if (slotCount > m_slots.size())
            Rehash(slotCount);
    }
    template <class K> Value* Find(const K& key) { return Find(key, Hash(key)); }
    template <class K> const Value* Find(const K& key) const
    {
        return const_cast<CSeededIndex*>(this)->Find(key);
    }
    template <class K> Value* Find(const K& key, size_t hash)
    {
        if (m_entries.empty())
            return nullptr;
        const SSlot& slot = SlotOf(key, hash);
        return slot.entry ? &m_entries[slot.entry - 1].second : nullptr;
    }
    // The key's entry, added with a default value when missing.
    Value& FindOrAdd(const Key& key) { return FindOrAdd(key, Hash(key)); }
    Value& FindOrAdd(const Key& key, size_t hash)
    {
        if (2 * (m_entries.size() + 1) > m_slots.size())
            Rehash(std::max<size_t>(16, 2 * m_slots.size()));
        SSlot& slot = SlotOf(key, hash);
        if (slot.entry == 0) {
            m_entries.emplace_back(key, Value());
            slot.hashHigh = quint32(quint64(hash) >> 32);
            slot.entry = quint32(m_entries.size());
        }
        return m_entries[slot.entry - 1].second;
    }
    // Starts loading the slot a key with this hash is looked for in first (nothing
    // before room is reserved: there is no slot to point at).
    void Prefetch(size_t hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(m_slots.data() + (hash & (m_slots.size() - 1)));
    }
    size_t Size() const { return m_entries.size(); }

private:
    struct SSlot
    {
        quint32 hashHigh = 0;
        quint32 entry = 0; // entry number + 1; 0: an empty slot
    };

    template <class A, class B> static bool Same(const A& a, const B& b)
    {
        return qsizetype(a.size()) == qsizetype(b.size()) &&
               std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(*a.data())) == 0;
    }
    // The slot holding the key, or the empty slot where it would go.
    template <class K> SSlot& SlotOf(const K& key, size_t hash)
    {
        static_assert(sizeof(*key.data()) == sizeof(*std::declval<const Key&>().data()));
        const size_t mask = m_slots.size() - 1;
        const quint32 high = quint32(quint64(hash) >> 32);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            SSlot& slot = m_slots[i];
            if (slot.entry == 0 || (slot.hashHigh == high && Same(m_entries[slot.entry - 1].first, key)))
                return slot;
        }
    }
    void Rehash(size_t slotCount)
    {
        m_slots.assign(slotCount, SSlot());
        for (size_t e = 0; e < m_entries.size(); ++e) {
            const size_t hash = Hash(m_entries[e].first);
            SSlot& slot = SlotOf(m_entries[e].first, hash);
            slot.hashHigh = quint32(quint64(hash) >> 32);
            slot.entry = quint32(e + 1);
        }
    }

    std::vector<SSlot> m_slots; // a power of two, at most half full
    std::vector<std::pair<Key, Value>> m_entries;
};

} // namespace COM_TXT
