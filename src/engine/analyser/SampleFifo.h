#pragma once

#include <algorithm>
#include <atomic>

namespace qv::room
{
// Read and write positions of a single-writer, single-reader ring of `capacity` slots whose
// samples live elsewhere; one slot always stays unused, so a full ring holds capacity - 1. Each
// prepare call returns up to two index ranges (the second wraps to the start); the finished call
// then moves the position by what was written or read. The writer's and the reader's calls may
// run on two threads at once: neither locks, waits or allocates.
class SampleFifo
{
public:
    explicit SampleFifo (int capacity) noexcept : size (capacity) {}

    // [either side, while neither runs] Empties the ring.
    void reset() noexcept
    {
        end.store (0, std::memory_order_relaxed);
        start.store (0, std::memory_order_relaxed);
    }

    // [any] Samples written and not yet read.
    int getNumReady() const noexcept
    {
        return ready (start.load (std::memory_order_acquire), end.load (std::memory_order_acquire));
    }

    // [any] Samples that can be written now.
    int getFreeSpace() const noexcept { return size - getNumReady() - 1; }

    // [writer] Where up to `wanted` samples go: start1/size1, then start2/size2 (0 for none).
    void prepareToWrite (int wanted, int& start1, int& size1, int& start2, int& size2) const noexcept
    {
        const int s = start.load (std::memory_order_acquire);
        const int e = end.load (std::memory_order_relaxed);
        split (std::min (wanted, size - ready (s, e) - 1), e, s, start1, size1, start2, size2);
    }

    // [writer] Publishes `count` written samples.
    void finishedWrite (int count) noexcept
    {
        end.store (advance (end.load (std::memory_order_relaxed), count), std::memory_order_release);
    }

    // [reader] Where up to `wanted` ready samples are: start1/size1, then start2/size2.
    void prepareToRead (int wanted, int& start1, int& size1, int& start2, int& size2) const noexcept
    {
        const int s = start.load (std::memory_order_relaxed);
        const int e = end.load (std::memory_order_acquire);
        split (std::min (wanted, ready (s, e)), s, e, start1, size1, start2, size2);
    }

    // [reader] Frees `count` read samples for the writer.
    void finishedRead (int count) noexcept
    {
        start.store (advance (start.load (std::memory_order_relaxed), count), std::memory_order_release);
    }

private:
    int ready (int s, int e) const noexcept { return e >= s ? e - s : size - (s - e); }
    int advance (int position, int count) const noexcept
    {
        const int next = position + count;
        return next >= size ? next - size : next;
    }
    // count slots from `from`, wrapping to 0 and stopping before `limit`.
    void split (int count, int from, int limit, int& start1, int& size1, int& start2, int& size2) const noexcept
    {
        start1 = size1 = start2 = size2 = 0;
        if (count <= 0)
            return;
        start1 = from;
        size1 = std::min (size - from, count);
        size2 = std::min (count - size1, limit);
    }

    const int size;
    std::atomic<int> start { 0 }; // next slot to read; moved by the reader
    std::atomic<int> end { 0 };   // next slot to write; moved by the writer
};
} // namespace qv::room
