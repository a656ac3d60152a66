#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace qv::rt
{
// A three-slot exchange between exactly one writer thread and exactly one reader thread. Neither
// side ever waits: the writer always has a private slot to fill, the reader always has a private
// slot to read, and the third slot is the one published last.
//
// `state` holds the index of the published slot in bits 0-1 and bit 2 while the reader has not
// taken it. Only the writer sets bit 2 and only the reader clears it, so when the reader has seen
// bit 2 the exchange it makes next still finds a published slot (possibly a newer one). The three
// indices (writer's, reader's, published) always name three different slots.
//
// Memory order: every exchange is sequentially consistent. The writer fills its slot before the
// exchange that publishes it (release side); the reader exchanges before it reads (acquire side),
// so a slot is never written while it is read and the reader sees the whole item.
//
// Each slot carries `seq`, the writer's sequence for the item, so that a reader that reads its
// slot again without new data can tell the item is not new.
template <typename Item>
class Mailbox
{
public:
    struct Slot
    {
        Item item {};
        std::uint64_t seq = 0;
    };

    Mailbox() = default;
    Mailbox (const Mailbox&) = delete;
    Mailbox& operator= (const Mailbox&) = delete;

    // [writer] The slot the writer fills next; private to the writer until publish.
    Slot& writeSlot() noexcept { return slots[writerIndex]; }

    // [writer] Publishes the slot just filled and takes over the slot that was published before
    // (or that the reader handed back) as the next one to fill.
    void publish() noexcept
    {
        const auto old = state.exchange (writerIndex | kFreshBit);
        writerIndex = old & kIndexMask;
    }

    // [reader] Takes the newest published slot when there is one and returns the reader's slot,
    // whether or not it changed; compare its `seq` with the last one seen to know if it is new.
    const Slot& take() noexcept
    {
        if ((state.load() & kFreshBit) != 0)
        {
            const auto old = state.exchange (readerIndex);
            readerIndex = old & kIndexMask;
        }
        return slots[readerIndex];
    }

private:
    static constexpr std::uint32_t kFreshBit = 4;
    static constexpr std::uint32_t kIndexMask = 3;

    std::array<Slot, 3> slots {};
    std::atomic<std::uint32_t> state { 1 };
    std::uint32_t writerIndex = 0; // writer thread only
    std::uint32_t readerIndex = 2; // reader thread only
};
} // namespace qv::rt
