// The row bands of the software renderings: every row worked exactly once, whatever the count, and a
// call made from inside a band runs where it is called instead of waiting for the busy workers.

#include "ui/room/RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using qv::room::ui::forEachRowBand;

TEST (RowBands, EveryRowIsWorkedExactlyOnce)
{
    for (const auto& [begin, end] : { std::pair { 0, 0 }, { 0, 1 }, { 3, 10 }, { 0, 17 }, { 5, 805 }, { -40, 1200 } })
    {
        std::vector<std::atomic<int>> counts ((size_t) std::max (0, end - begin));
        std::atomic<int> bands { 0 };
        forEachRowBand (begin, end, [&] (int from, int to) {
            ASSERT_LE (begin, from);
            ASSERT_LE (from, to);
            ASSERT_LE (to, end);
            ++bands;
            for (int y = from; y < to; ++y)
                ++counts[(size_t) (y - begin)];
        });
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ (counts[i].load(), 1) << "row " << begin + (int) i << " of " << begin << " to " << end;
        if (end - begin >= 800 && std::thread::hardware_concurrency() > 2)
            EXPECT_GT (bands.load(), 1); // a large rendering is split
    }
}

TEST (RowBands, ACallFromInsideABandRunsThere)
{
    std::atomic<int> inner { 0 };
    forEachRowBand (0, 400, [&] (int from, int to) {
        forEachRowBand (0, 100, [&] (int a, int b) { inner += b - a; });
        (void) from;
        (void) to;
    });
    EXPECT_GT (inner.load(), 0);
    EXPECT_EQ (inner.load() % 100, 0); // every inner call worked all its rows
}
} // namespace
