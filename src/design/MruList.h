#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace qv::rvb::room::design
{
/** A short list, most recently used first. Not synchronised: the owner locks. */
template <typename Key, typename Value>
class MruList
{
public:
    explicit MruList (std::size_t maxEntries) : limit (maxEntries) {}

    /** The value for key, moved to the front with the others keeping their order; null on a miss. */
    Value* find (const Key& key)
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            if (entries[i].first == key)
            {
                std::rotate (entries.begin(), entries.begin() + (std::ptrdiff_t) i, entries.begin() + (std::ptrdiff_t) i + 1);
                return &entries.front().second;
            }
        }
        return nullptr;
    }

    /** Inserts at the front and drops the last entry beyond the limit. */
    void insert (Key key, Value value)
    {
        entries.insert (entries.begin(), { std::move (key), std::move (value) });
        if (entries.size() > limit)
            entries.pop_back();
    }

    std::size_t size() const { return entries.size(); }
    const Key& keyAt (std::size_t i) const { return entries[i].first; }
    void clear() { entries.clear(); }

private:
    std::size_t limit;
    std::vector<std::pair<Key, Value>> entries;
};
} // namespace qv::rvb::room::design
