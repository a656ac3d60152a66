#include "engine/analyser/SampleFifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
using qv::room::SampleFifo;

struct Ranges
{
    int start1 = -1, size1 = -1, start2 = -1, size2 = -1;
};

Ranges toWrite (const SampleFifo& f, int wanted)
{
    Ranges r;
    f.prepareToWrite (wanted, r.start1, r.size1, r.start2, r.size2);
    return r;
}

Ranges toRead (const SampleFifo& f, int wanted)
{
    Ranges r;
    f.prepareToRead (wanted, r.start1, r.size1, r.start2, r.size2);
    return r;
}

TEST (SampleFifo, HoldsOneLessThanItsCapacityAndSplitsAtTheWrap)
{
    SampleFifo f (8);
    EXPECT_EQ (f.getFreeSpace(), 7);
    EXPECT_EQ (f.getNumReady(), 0);

    // Asking for more than fits gives what fits; nothing moves until finished.
    auto w = toWrite (f, 20);
    EXPECT_EQ (w.start1, 0);
    EXPECT_EQ (w.size1, 7);
    EXPECT_EQ (w.size2, 0);
    EXPECT_EQ (f.getFreeSpace(), 7);

    f.finishedWrite (6);
    EXPECT_EQ (f.getNumReady(), 6);
    EXPECT_EQ (f.getFreeSpace(), 1);

    auto r = toRead (f, 4);
    EXPECT_EQ (r.start1, 0);
    EXPECT_EQ (r.size1, 4);
    EXPECT_EQ (r.size2, 0);
    f.finishedRead (4); // positions: read 4, write 6

    // Five free: slots 6 and 7, then 0 to 2 (slot 3 stays unused).
    w = toWrite (f, 5);
    EXPECT_EQ (w.start1, 6);
    EXPECT_EQ (w.size1, 2);
    EXPECT_EQ (w.start2, 0);
    EXPECT_EQ (w.size2, 3);
    f.finishedWrite (5);
    EXPECT_EQ (f.getNumReady(), 7);
    EXPECT_EQ (f.getFreeSpace(), 0);
    EXPECT_EQ (toWrite (f, 1).size1, 0);

    // Reading everything comes back in the same two pieces around the wrap.
    r = toRead (f, 100);
    EXPECT_EQ (r.start1, 4);
    EXPECT_EQ (r.size1, 4);
    EXPECT_EQ (r.start2, 0);
    EXPECT_EQ (r.size2, 3);
    f.finishedRead (7);
    EXPECT_EQ (f.getNumReady(), 0);

    EXPECT_EQ (toRead (f, 3).size1, 0);
    f.finishedWrite (2);
    f.reset();
    EXPECT_EQ (f.getNumReady(), 0);
    EXPECT_EQ (toWrite (f, 3).start1, 0);
}

TEST (SampleFifo, AWriterAndAReaderOnTwoThreadsPassEverySampleInOrder)
{
    // Blocks of changing sizes through a small ring: every value arrives once, in order. Under
    // ThreadSanitizer this also shows that the samples are published before their positions.
    constexpr int kCapacity = 97;
    constexpr std::int64_t kTotal = 400000;
    SampleFifo f (kCapacity);
    std::vector<std::int64_t> ring (kCapacity, -1);

    std::thread writer ([&] {
        std::int64_t next = 0;
        int size = 1;
        while (next < kTotal)
        {
            int s1, n1, s2, n2;
            f.prepareToWrite (static_cast<int> (std::min<std::int64_t> (size, kTotal - next)), s1, n1, s2, n2);
            for (int i = 0; i < n1; ++i)
                ring[static_cast<std::size_t> (s1 + i)] = next++;
            for (int i = 0; i < n2; ++i)
                ring[static_cast<std::size_t> (s2 + i)] = next++;
            f.finishedWrite (n1 + n2);
            size = size % 61 + 1;
            if (n1 + n2 == 0)
                std::this_thread::yield();
        }
    });

    std::int64_t expected = 0;
    bool inOrder = true;
    int size = 1;
    while (expected < kTotal) // reads on after a mismatch, so the writer always finishes
    {
        int s1, n1, s2, n2;
        f.prepareToRead (size, s1, n1, s2, n2);
        for (int i = 0; i < n1; ++i)
            inOrder = inOrder && ring[static_cast<std::size_t> (s1 + i)] == expected++;
        for (int i = 0; i < n2; ++i)
            inOrder = inOrder && ring[static_cast<std::size_t> (s2 + i)] == expected++;
        f.finishedRead (n1 + n2);
        size = size % 43 + 1;
        if (n1 + n2 == 0)
            std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (f.getNumReady(), 0);
}
} // namespace
