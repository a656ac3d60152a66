/*
 * Tests the early-field design, which turns a scene's reflection and direct image paths into
 * lanes, direct taps, diffuser settings, a lane id list and a hash. The checks cover carrying 48
 * kHz delays and poles over to other rates, the lane and tap limits and what is left written when
 * they fail, residual lanes for quiet grouped paths, which fields the hash covers, equal results
 * for equal inputs on another thread, and keeping earlier lane ids. Designs are built on the heap
 * and returned even on failure, so tests can inspect what was written.
 */
#include "design/DesignEarlyField.h"

#include "design/DesignRoom.h"
#include "design/EarlyResponses.h"
#include "EarlyTestScenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace qv::rvb::room;
using namespace qv::rvb::room::design;
using test::emptyScene;
using test::path;

// Designs with zero predelay and hands back the output even when the design fails, with the result
// and message passed out only if asked for.
std::unique_ptr<EarlyDesignRT> designOf (const sb::SceneGeometry& g, double fs, bool* ok = nullptr,
                                         std::string* message = nullptr, std::span<const std::uint32_t> previous = {})
{
    auto out = std::make_unique<EarlyDesignRT>();
    const bool r = designEarlyField (g, 0.0, fs, previous, *out, message);
    if (ok != nullptr)
        *ok = r;
    return out;
}

sb::ImagePath directPath (int end, int capsule, double delaySamples, double pole, double amplitude)
{
    // Builds the path with energy 1.0 and then sets its amplitude, which becomes the tap gain.
    auto p = path (0, 0, 0, 1.0, end, capsule, delaySamples, pole);
    p.amplitude = amplitude;
    return p;
}

TEST (DesignEarlyField, PathsCarriedOverToTheRate)
{
    struct Case
    {
        double fs, delay48k, pole48k, delay, pole;
    };
    // Delays keep sample 1 fixed and scale the rest by the rate: 101 at 96 kHz is 1 + 100 x 2 =
    // 201, and at 44.1 kHz it is 1 + 100 x 0.91875 = 92.875. Poles are raised to 48000/fs, so 0.5
    // becomes 0.7071 at 96 kHz and 0.8409 at 192 kHz.
    const Case cases[] {
        { 48000.0, 101.0, 0.5, 101.0, 0.5 },
        { 48000.0, 37.25, 0.123, 37.25, 0.123 },
        { 96000.0, 101.0, 0.5, 201.0, 0.7071067811865476 },
        { 96000.0, 101.0, 0.0, 201.0, 0.0 },
        { 44100.0, 101.0, 0.0, 92.875, 0.0 },
        { 44100.0, 1.0, 0.25, 1.0, 0.2211549 }, // 0.25^(48000/44100)
        { 192000.0, 11.0, 0.5, 41.0, 0.8408964152537145 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, delay " << c.delay48k << ", pole " << c.pole48k);
        auto g = emptyScene();
        g.reflections.push_back (path (1, 0, 0, 0.04, 0, 1, c.delay48k, c.pole48k));
        g.directPaths.push_back (directPath (1, 0, c.delay48k, c.pole48k, 0.75));
        bool ok = false;
        const auto d = designOf (g, c.fs, &ok);
        ASSERT_TRUE (ok);
        ASSERT_EQ (d->early.laneCount, 1);
        const auto& lane = d->early.lanes[0];
        EXPECT_DOUBLE_EQ (lane.delay, c.delay);
        EXPECT_FLOAT_EQ (lane.pole, static_cast<float> (c.pole));
        // The lane's b0 is one minus the converted pole, giving unity gain at DC.
        EXPECT_EQ (lane.b0, static_cast<float> (1.0 - poleAtRate (c.pole48k, c.fs)));
        EXPECT_EQ (lane.capsule, 1);
        EXPECT_EQ (lane.end, 0);
        // Energy 0.04 means X = 0.2; a quarter of it scattered.
        EXPECT_FLOAT_EQ (lane.specularGain, static_cast<float> (std::sqrt (0.75) * 0.2));
        // 0.1 is sqrt(0.25) x 0.2, the scattered quarter of the energy taken as amplitude.
        EXPECT_FLOAT_EQ (lane.scatteredGain, 0.1f);
        // The lane id packs capsule into bit 0 and end into bit 1, with the path's lane id shifted
        // up two bits.
        EXPECT_EQ (lane.id, 1u + 0u + 4u * sb::laneId (g.reflections[0]));

        ASSERT_EQ (d->direct.tapCount, 1);
        const auto& tap = d->direct.taps[0];
        EXPECT_DOUBLE_EQ (tap.delay, c.delay);
        EXPECT_FLOAT_EQ (tap.pole, static_cast<float> (c.pole));
        EXPECT_EQ (tap.b0, static_cast<float> (1.0 - poleAtRate (c.pole48k, c.fs)));
        EXPECT_EQ (tap.gain, 0.75f); // no end gain, no cross normalisation
        EXPECT_EQ (tap.end, 1);
        EXPECT_TRUE (d->valid);
        EXPECT_EQ (d->fs, c.fs);
    }
}

TEST (DesignEarlyField, DiffuserSettingsFollowTheRate)
{
    struct Case
    {
        double fs;
        int diffusionStart;
        std::array<std::array<std::int32_t, 4>, 2> delays;
    };
    // The room volume is 4.2^3: 48 kHz delays (62, 101, 163, 264) and (72, 110, 149, 283).
    const Case cases[] {
        { 44100.0, 22, { { { 57, 93, 150, 243 }, { 66, 101, 137, 260 } } } },
        { 48000.0, 24, { { { 62, 101, 163, 264 }, { 72, 110, 149, 283 } } } },
        { 96000.0, 48, { { { 124, 202, 326, 528 }, { 144, 220, 298, 566 } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        auto g = emptyScene (1); // one capsule: both capsules' delays are still filled
        g.lastReflectionDelayMs = 40.0;
        auto out = std::make_unique<EarlyDesignRT>();
        ASSERT_TRUE (designEarlyField (g, 12.5, c.fs, {}, *out));
        // Diffuser values are the 48 kHz ones scaled and rounded: 24 x 44100/48000 = 22.05 gives
        // 22, and 264 gives 242.55, which rounds to 243.
        EXPECT_EQ (out->early.diffusionStart, c.diffusionStart);
        EXPECT_EQ (out->early.decorrelationDelay, c.delays);
        EXPECT_EQ (out->early.diffusionGain, 0.6f);
        // History is (predelay 12.5 + last reflection 40) / 1000 + 0.01 = 0.0625 seconds.
        EXPECT_DOUBLE_EQ (out->early.historySeconds, 0.0625);
        EXPECT_EQ (out->early.laneCount, 0);
        EXPECT_EQ (out->direct.tapCount, 0); // no direct path: still valid
        EXPECT_TRUE (out->valid);
    }
}

// `paths` first-order paths in one lane (always selected, whatever the budget) and `groups`
// quiet higher-order lanes that each form a residual group of their own.
sb::SceneGeometry laneCountScene (int paths, int groups)
{
    auto g = emptyScene();
    for (int i = 0; i < paths; ++i)
        g.reflections.push_back (path (1, 0, 0, 1e-4, i % 2, (i / 2) % 2, 100.0 + i));
    for (int i = 0; i < groups; ++i)
    {
        // Four groups per order cover the four end and capsule pairs, so no two groups share an
        // (end, capsule, order) key.
        const int order = 2 + i / 4;
        auto p = path (2, 0, 0, 1e-6, i % 2, (i / 2) % 2, 300.0 + i, 0.25);
        p.order = order; // grouping is by (end, capsule, order)
        g.reflections.push_back (p);
    }
    return g;
}

TEST (DesignEarlyField, LaneLimit)
{
    struct Case
    {
        int paths, groups;
        bool ok;
    };
    // The rows put the total lane limit at 192: 150 + 42 passes, and one more path or one more
    // group fails.
    for (const auto c : { Case { 150, 42, true }, Case { 151, 42, false }, Case { 150, 43, false }, Case { 4, 0, true } })
    {
        SCOPED_TRACE (testing::Message() << c.paths << " paths, " << c.groups << " groups");
        const auto g = laneCountScene (c.paths, c.groups);
        bool ok = false;
        std::string message;
        const auto d = designOf (g, 48000.0, &ok, &message);
        EXPECT_EQ (ok, c.ok);
        EXPECT_EQ (d->valid, c.ok);
        if (c.ok)
        {
            EXPECT_EQ (d->early.laneCount, c.paths + c.groups);
            EXPECT_TRUE (message.empty());
        }
        else
        {
            EXPECT_EQ (message, "early field: too many lanes");
            EXPECT_EQ (d->early.laneCount, 0); // nothing written
            EXPECT_EQ (d->early.lanes[0].delay, 0.0);
            // The rate also stays unset, so a failed design leaves the output as it was
            // constructed.
            EXPECT_EQ (d->fs, 0.0);
        }
    }
}

TEST (DesignEarlyField, ResidualLanesFollowThePathLanes)
{
    const auto g = laneCountScene (130, 6); // the first-order lane fills the budget
    const auto d = designOf (g, 48000.0);
    // 130 path lanes are followed by the 6 residual groups; the loop checks the seam from lane 126
    // to 135.
    ASSERT_EQ (d->early.laneCount, 136);
    for (int i = 126; i < 136; ++i)
    {
        SCOPED_TRACE (i);
        const auto& lane = d->early.lanes[static_cast<std::size_t> (i)];
        const bool residual = i >= 130;
        EXPECT_EQ ((lane.id & kResidualLaneBit) != 0, residual);
        if (residual)
        {
            EXPECT_EQ (lane.specularGain, 0.0f);
            EXPECT_GT (lane.scatteredGain, 0.0f);
            // capsule + 2 end + 4 order, the six groups being of orders 2 and 3
            EXPECT_EQ (lane.id & 3u, static_cast<std::uint32_t> (lane.capsule + 2 * lane.end));
            const auto order = (lane.id & ~kResidualLaneBit) >> 2;
            EXPECT_TRUE (order == 2 || order == 3) << order;
            // One path per group: the full energy as scattered gain, the group's mean pole.
            EXPECT_FLOAT_EQ (lane.scatteredGain, 1e-3f);
            EXPECT_FLOAT_EQ (lane.pole, 0.25f);
            // b0 is 1 - 0.25 at 48 kHz, and 1e-3 is sqrt(1e-6), the whole group energy as
            // amplitude.
            EXPECT_FLOAT_EQ (lane.b0, 0.75f);
        }
        else
        {
            EXPECT_GT (lane.specularGain, 0.0f);
        }
    }
    // Only the selected lanes' ids are listed.
    ASSERT_EQ (d->laneIdCount, 1);
    // All 130 first-order paths share one lane id, so one entry serves them all.
    EXPECT_EQ (d->laneIds[0], sb::laneId (g.reflections[0]));
}

TEST (DesignEarlyField, DirectTapLimit)
{
    // 8 taps is the limit; with 9 the first eight are still written before the design fails.
    for (int taps : { 0, 1, 8, 9 })
    {
        SCOPED_TRACE (taps);
        auto g = emptyScene();
        g.reflections.push_back (path (1, 0, 0, 1e-4));
        for (int i = 0; i < taps; ++i)
            g.directPaths.push_back (directPath (i % 2, (i / 2) % 2, 10.0 + i, 0.0, 0.5));
        bool ok = false;
        std::string message;
        const auto d = designOf (g, 48000.0, &ok, &message);
        EXPECT_EQ (ok, taps <= 8);
        if (taps > 8)
        {
            EXPECT_EQ (message, "direct: too many taps");
            EXPECT_FALSE (d->valid);
            EXPECT_EQ (d->early.laneCount, 1); // the early part was written before the test
            EXPECT_EQ (d->laneIdCount, 1);
            EXPECT_EQ (d->direct.tapCount, 8);
        }
        else
            EXPECT_EQ (d->direct.tapCount, taps);
    }
}

TEST (DesignEarlyField, HashCoversTheRenderedFieldsOnly)
{
    // An empty design hashes 52 zero bytes from the offset basis.
    std::uint64_t empty = 0x14650fb0739d0383ull;
    for (int i = 0; i < 52; ++i)
        empty *= 0x100000001b3ull;
    // Default designs have zero lane and tap counts, so only the 52 fixed bytes are hashed.
    EXPECT_EQ (earlyHashOf (EarlyFieldDesign {}, DirectPathDesign {}), empty);

    auto g = laneCountScene (3, 2);
    g.directPaths.push_back (directPath (0, 0, 12.5, 0.1, 0.5));
    const auto base = designOf (g, 48000.0);
    EXPECT_EQ (base->earlyHash, earlyHashOf (base->early, base->direct));

    struct Change
    {
        const char* what;
        void (*apply) (EarlyDesignRT&);
        bool changesHash;
    };
    // Rendered values (gains, delays, ends, history, decorrelation delays, poles, the lane count)
    // must change the hash. Ids, the diffusion gain, entries past the lane or tap count and the id
    // list must not: the base has 5 lanes and 1 tap, so lanes[100] and taps[5] are past the
    // counts.
    const Change changes[] {
        { "lane gain", [] (EarlyDesignRT& d) { d.early.lanes[1].scatteredGain *= 2.0f; }, true },
        { "lane delay", [] (EarlyDesignRT& d) { d.early.lanes[0].delay += 1e-9; }, true },
        { "lane end", [] (EarlyDesignRT& d) { d.early.lanes[4].end ^= 1; }, true },
        { "history", [] (EarlyDesignRT& d) { d.early.historySeconds += 1e-6; }, true },
        { "decorrelation delay", [] (EarlyDesignRT& d) { d.early.decorrelationDelay[1][3] += 1; }, true },
        { "tap pole", [] (EarlyDesignRT& d) { d.direct.taps[0].pole = 0.2f; }, true },
        { "lane count", [] (EarlyDesignRT& d) { d.early.laneCount -= 1; }, true },
        { "lane id", [] (EarlyDesignRT& d) { d.early.lanes[0].id += 4; }, false },
        { "diffusion gain", [] (EarlyDesignRT& d) { d.early.diffusionGain = 0.5f; }, false },
        { "lane past the count", [] (EarlyDesignRT& d) { d.early.lanes[100].delay = 7.0; }, false },
        { "tap past the count", [] (EarlyDesignRT& d) { d.direct.taps[5].gain = 7.0f; }, false },
        { "lane id list", [] (EarlyDesignRT& d) { d.laneIds[0] = 1; }, false },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        // Each change starts from a fresh heap copy of the base design, so changes do not add up.
        auto d = std::make_unique<EarlyDesignRT> (*base);
        c.apply (*d);
        EXPECT_EQ (earlyHashOf (d->early, d->direct) != base->earlyHash, c.changesHash);
    }
}

// Compares counts, each lane up to the count field by field, and the lane id lists whole; taps are
// compared only by count.
bool sameLanes (const EarlyDesignRT& a, const EarlyDesignRT& b)
{
    if (a.early.laneCount != b.early.laneCount || a.laneIdCount != b.laneIdCount || a.direct.tapCount != b.direct.tapCount)
        return false;
    for (int i = 0; i < a.early.laneCount; ++i)
    {
        const auto& x = a.early.lanes[static_cast<std::size_t> (i)];
        const auto& y = b.early.lanes[static_cast<std::size_t> (i)];
        if (x.id != y.id || x.delay != y.delay || x.specularGain != y.specularGain || x.scatteredGain != y.scatteredGain
            || x.pole != y.pole || x.b0 != y.b0 || x.capsule != y.capsule || x.end != y.end)
            return false;
    }
    return a.laneIds == b.laneIds;
}

TEST (DesignEarly, SameInputsSameLanesAndHash)
{
    struct Case
    {
        double fs;
        double predelayMs;
        std::vector<std::uint32_t> previous;
    };
    const Case cases[] { { 48000.0, 0.0, {} }, { 44100.0, 10.01, {} }, { 96000.0, 3.0, { 2457u, 2474u, 2000u } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        a1::Params p;
        p.predelayMs = c.predelayMs;
        const auto caseDef = cp::makeCaseDef (p, 1.0);
        auto first = std::make_unique<EarlyDesignRT>();
        ASSERT_TRUE (designEarly (caseDef, c.fs, c.previous, *first));
        auto second = std::make_unique<EarlyDesignRT>();
        // The second design runs on its own thread, so any state that differs between threads
        // would show up as a different hash or lane.
        std::thread other ([&] { designEarly (caseDef, c.fs, c.previous, *second); });
        other.join();
        EXPECT_EQ (first->earlyHash, second->earlyHash);
        EXPECT_TRUE (sameLanes (*first, *second));
        EXPECT_GT (first->early.laneCount, 6);
        EXPECT_EQ (first->direct.tapCount, 4); // two source ends to two capsules
        EXPECT_TRUE (first->valid);
    }
}

TEST (DesignEarly, FromTheRoomGeometry)
{
    a1::Params p;
    p.predelayMs = 10.01; // rounds to 10 + 0 / 48 ms: 480 samples at 48 kHz
    const auto caseDef = cp::makeCaseDef (p, 1.0);
    auto d = std::make_unique<EarlyDesignRT>();
    ASSERT_TRUE (designEarly (caseDef, 48000.0, {}, *d));
    // Rebuilds the geometry and selection that the design is expected to use: predelay rounded to
    // 10 ms, a budget of 128 lanes, the 3.0 argument and no earlier ids.
    auto rounded = p;
    rounded.predelayMs = 10.0;
    const auto g = sb::makeSceneGeometry (rounded);
    const auto sel = sb::selectEarlyLanes (g, 128, 3.0, {});
    ASSERT_EQ (d->early.laneCount, sel.selectedCount + static_cast<int> (sel.residuals.size()));
    for (int i = 0; i < sel.selectedCount; ++i)
        EXPECT_EQ (d->early.lanes[static_cast<std::size_t> (i)].delay,
                   g.reflections[static_cast<std::size_t> (sel.selectedPaths[static_cast<std::size_t> (i)])].delaySamples);
    // This is the same history rule as in the diffuser test: predelay plus last reflection, in
    // seconds, plus 0.01.
    EXPECT_DOUBLE_EQ (d->early.historySeconds, (10.0 + g.lastReflectionDelayMs) / 1000.0 + 0.01);
    EXPECT_EQ (d->laneIdCount, static_cast<int> (sel.laneIds.size()));
    for (int t = 0; t < d->direct.tapCount; ++t)
        EXPECT_EQ (d->direct.taps[static_cast<std::size_t> (t)].delay, g.directPaths[static_cast<std::size_t> (t)].delaySamples);
}

TEST (DesignEarly, PreviousLanesAreKept)
{
    // A design fed its own lane ids keeps them when the listener moves a little.
    a1::Params p;
    auto a = std::make_unique<EarlyDesignRT>();
    ASSERT_TRUE (designEarly (cp::makeCaseDef (p, 1.0), 48000.0, {}, *a));
    // A 1 cm move changes the path delays, so the hash differs while the lane ids stay the same.
    p.listenerX += 0.01;
    auto b = std::make_unique<EarlyDesignRT>();
    ASSERT_TRUE (designEarly (cp::makeCaseDef (p, 1.0), 48000.0,
                              std::span<const std::uint32_t> (a->laneIds.data(), static_cast<std::size_t> (a->laneIdCount)), *b));
    EXPECT_EQ (std::vector<std::uint32_t> (a->laneIds.begin(), a->laneIds.begin() + a->laneIdCount),
               std::vector<std::uint32_t> (b->laneIds.begin(), b->laneIds.begin() + b->laneIdCount));
    EXPECT_NE (a->earlyHash, b->earlyHash);
}

TEST (DesignEarly, NonFinitePathIsAnError)
{
    auto g = emptyScene();
    g.reflections.push_back (path (1, 0, 0, 1e-4));
    // A NaN delay makes the design throw rather than return false.
    g.reflections[0].delaySamples = std::nan ("");
    auto out = std::make_unique<EarlyDesignRT>();
    EXPECT_THROW (designEarlyField (g, 0.0, 48000.0, {}, *out), std::runtime_error);
}
} // namespace
