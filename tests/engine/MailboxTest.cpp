#include "rt/Mailbox.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

namespace
{
using qv::rt::Mailbox;

struct Item
{
    std::array<std::uint64_t, 64> words {};
};

void publish (Mailbox<int>& box, int value, std::uint64_t seq)
{
    auto& slot = box.writeSlot();
    slot.item = value;
    slot.seq = seq;
    box.publish();
}

TEST (Mailbox, ReaderGetsTheNewestItemAndSeesWhenNothingIsNew)
{
    Mailbox<int> box;
    EXPECT_EQ (box.take().seq, 0u); // nothing published yet

    publish (box, 10, 1);
    const auto& first = box.take();
    EXPECT_EQ (first.seq, 1u);
    EXPECT_EQ (first.item, 10);
    EXPECT_EQ (box.take().seq, 1u); // read again: the same, not new

    publish (box, 20, 2);
    publish (box, 30, 3);
    publish (box, 40, 4); // the writer never waits, older unread items are dropped
    const auto& newest = box.take();
    EXPECT_EQ (newest.seq, 4u);
    EXPECT_EQ (newest.item, 40);

    for (std::uint64_t s = 5; s < 20; ++s)
    {
        publish (box, static_cast<int> (s) * 10, s);
        const auto& slot = box.take();
        EXPECT_EQ (slot.seq, s);
        EXPECT_EQ (slot.item, static_cast<int> (s) * 10);
    }
}

TEST (Mailbox, ConcurrentWriterAndReaderNeverShareASlot)
{
    // Every item is written whole with its sequence in all words; a torn read would mix values.
    Mailbox<Item> box;
    constexpr std::uint64_t kItems = 20000;
    std::thread writer ([&box] {
        for (std::uint64_t s = 1; s <= kItems; ++s)
        {
            auto& slot = box.writeSlot();
            slot.item.words.fill (s);
            slot.seq = s;
            box.publish();
        }
    });

    std::uint64_t last = 0;
    bool torn = false, backwards = false;
    while (last < kItems)
    {
        const auto& slot = box.take();
        if (slot.seq < last)
            backwards = true;
        for (const auto w : slot.item.words)
            torn |= w != slot.seq;
        last = slot.seq;
    }
    writer.join();
    EXPECT_FALSE (torn);
    EXPECT_FALSE (backwards);
    EXPECT_EQ (last, kItems); // the last item is never lost
}
} // namespace
