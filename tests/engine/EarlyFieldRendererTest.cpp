#include "engine/EarlyFieldRenderer.h"

#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "engine/CpuFeatures.h"
#include "engine/DirectPath.h"

#include "support/SignalProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace qv::room;
using qv::test::sawtooth;
namespace rvb = qv::rvb;

constexpr double kRate = 48000.0;
constexpr int kControl = 32;
const float kMidpointWeight = static_cast<float> (std::pow (10.0, -0.225)); // -4.5 dB

struct Lane
{
    std::uint32_t id;
    double delay;
    float specular = 1.0f;
    float scattered = 0.0f;
    int capsule = 0;
    int end = 0;
    float b0 = 1.0f;
    float pole = 0.0f;
};

std::unique_ptr<rvb::room::EarlyFieldDesign> design (const std::vector<Lane>& lanes)
{
    auto d = std::make_unique<rvb::room::EarlyFieldDesign>();
    d->decorrelationDelay = { { { 62, 101, 163, 264 }, { 72, 110, 149, 283 } } };
    d->diffusionStart = 24;
    d->historySeconds = 0.1;
    for (const auto& l : lanes)
    {
        auto& lane = d->lanes[static_cast<std::size_t> (d->laneCount++)];
        lane.id = l.id;
        lane.delay = l.delay;
        lane.specularGain = l.specular;
        lane.scatteredGain = l.scattered;
        lane.capsule = l.capsule;
        lane.end = l.end;
        lane.b0 = l.b0;
        lane.pole = l.pole;
    }
    return d;
}

struct Render
{
    std::vector<float> left, right;
};

// Renders in control-interval (or `chunk`-sample) chunks; each install is offered before the chunk
// starting at its sample.
Render render (EarlyFieldRenderer& r, const std::vector<float>& inL, const std::vector<float>& inR,
               const std::vector<std::pair<int, const rvb::room::EarlyFieldDesign*>>& installs = {},
               int chunk = kControl)
{
    Render out { std::vector<float> (inL.size(), 0.0f), std::vector<float> (inL.size(), 0.0f) };
    const int n = static_cast<int> (inL.size());
    for (int start = 0; start < n; start += chunk)
    {
        for (const auto& [at, d] : installs)
            if (at == start)
                r.install (*d);
        const int m = std::min (chunk, n - start);
        float chunkL[128], chunkR[128];
        const auto early = r.process (inL.data() + start, inR.data() + start, chunkL, chunkR, m, (start + m) % 128 == 0);
        std::copy_n (early.left, m, out.left.data() + start);
        std::copy_n (early.right, m, out.right.data() + start);
    }
    return out;
}

std::unique_ptr<EarlyFieldRenderer> prepared (const rvb::room::EarlyFieldDesign& first)
{
    auto r = std::make_unique<EarlyFieldRenderer>();
    r->prepare (kRate, 0.6, 0.03);
    EXPECT_TRUE (r->loadFirst (first));
    return r;
}

TEST (EarlyFieldRenderer, OneLaneReadsTheLagrangeWeights)
{
    struct Case
    {
        double delay;
        int lead; // silent samples before the impulse: places the write position
    };
    const int length = 32768;
    for (const auto c : { Case { 10.25, 0 }, Case { 10.25, length - 2 }, Case { 1.75, 0 }, Case { 3.5, length - 1 },
                          Case { 700.125, length - 64 }, Case { 32638.5, 3 }, Case { 40.0, 17 },
                          // read by a block that starts reading one sample before the history wraps
                          // and reaches 129 and 130 samples past it
                          Case { 255.5, length + 128 }, Case { 255.25, length + 127 } })
    {
        SCOPED_TRACE (testing::Message() << "delay " << c.delay << ", lead " << c.lead);
        auto d = design ({ { 7u, c.delay, 0.5f } });
        d->historySeconds = 0.0;
        auto r = prepared (*d);
        ASSERT_EQ (r->historySamples(), length);
        const int total = c.lead + static_cast<int> (c.delay) + 40;
        std::vector<float> in (static_cast<std::size_t> (total), 0.0f), silent (in.size(), 0.0f);
        in[static_cast<std::size_t> (c.lead)] = 1.0f;
        const auto out = render (*r, in, silent);
        const auto D = static_cast<int> (std::floor (c.delay));
        const auto f = static_cast<float> (c.delay - D);
        const float expected[4] { -f * (f - 1.0f) * (f - 2.0f) / 6.0f, (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f,
                                  -(f + 1.0f) * f * (f - 2.0f) / 2.0f, (f + 1.0f) * f * (f - 1.0f) / 6.0f };
        for (int i = 0; i < total; ++i)
        {
            const int k = i - c.lead - (D - 1);
            const float want = (k >= 0 && k < 4) ? 0.5f * expected[k] : 0.0f;
            ASSERT_NEAR (out.left[static_cast<std::size_t> (i)], want, 1e-7f) << "sample " << i;
            ASSERT_EQ (out.right[static_cast<std::size_t> (i)], 0.0f);
        }
    }
}

TEST (EarlyFieldRenderer, RejectedDesignsLeaveTheOutputUnchanged)
{
    using Design = rvb::room::EarlyFieldDesign;
    struct Case
    {
        const char* what;
        std::function<void (Design&)> change;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "history 0.6 s", [] (Design& d) { d.historySeconds = 0.6; }, true },
        { "history 0.7 s", [] (Design& d) { d.historySeconds = 0.7; }, false },
        { "longest lane", [] (Design& d) { d.lanes[0].delay = 32638.0; }, true },
        { "lane at 32,700", [] (Design& d) { d.lanes[0].delay = 32700.0; }, false },
        { "negative delay", [] (Design& d) { d.lanes[0].delay = -1.0; }, false },
        { "decorrelation 0", [] (Design& d) { d.decorrelationDelay[1][2] = 0; }, false },
        { "decorrelation 1,440", [] (Design& d) { d.decorrelationDelay[0][0] = 1440; }, true },
        { "decorrelation 1,441", [] (Design& d) { d.decorrelationDelay[0][0] = 1441; }, false },
        { "diffusion start 96", [] (Design& d) { d.diffusionStart = 96; }, true },
        { "diffusion start 97", [] (Design& d) { d.diffusionStart = 97; }, false },
        { "capsule 2", [] (Design& d) { d.lanes[1].capsule = 2; }, false },
        { "end -1", [] (Design& d) { d.lanes[1].end = -1; }, false },
        { "193 lanes", [] (Design& d) { d.laneCount = 193; }, false },
        { "negative lane count", [] (Design& d) { d.laneCount = -1; }, false },
        { "192 lanes", [] (Design& d) { for (int i = 0; i < 192; ++i) { d.lanes[static_cast<std::size_t> (i)] = d.lanes[0]; d.lanes[static_cast<std::size_t> (i)].id = static_cast<std::uint32_t> (i); d.lanes[static_cast<std::size_t> (i)].capsule = i % 2; } d.laneCount = 192; }, true },
    };
    std::vector<float> in (4000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (0.01f * static_cast<float> (i));
    const auto first = design ({ { 1u, 20.0, 1.0f, 0.3f } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto d = design ({ { 1u, 45.0, 0.8f, 0.2f }, { 2u, 60.0, 0.5f, 0.1f, 1, 1 } });
        c.change (*d);
        auto reference = prepared (*first);
        auto r = prepared (*first);
        EXPECT_EQ (r->fitsCapacity (*d), c.accepted);
        const auto want = render (*reference, in, in);
        const auto got = render (*r, in, in, { { 256, d.get() } });
        if (c.accepted)
            EXPECT_NE (got.left, want.left);
        else
            EXPECT_EQ (got.left, want.left);
    }
}

TEST (EarlyFieldRenderer, SmallMoveGlides)
{
    // A straight line is read exactly by the cubic interpolator, so input - output is the delay.
    const int period = 2048, n = 16000, installAt = 1024;
    const auto in = sawtooth (n, period);
    auto r = prepared (*design ({ { 3u, 100.0 } }));
    const auto moved = design ({ { 3u, 150.0 } });
    const auto out = render (*r, in, in, { { installAt, moved.get() } });
    EXPECT_FALSE (r->isFading());
    int arrived = -1;
    double previous = 100.0;
    for (int i = installAt; i < n; ++i)
    {
        const int phase = i % period;
        if (phase < 160)
            continue;
        const double delay = in[static_cast<std::size_t> (i)] - out.left[static_cast<std::size_t> (i)];
        if (phase > 160)
        {
            ASSERT_LE (delay - previous, 0.0044 + 1e-3) << i;
        }
        previous = delay;
        if (arrived < 0 && std::abs (delay - 150.0) < 1e-3)
            arrived = i - installAt;
    }
    EXPECT_NEAR (arrived, 11364, 260);
    EXPECT_GE (arrived, 11300);
}

TEST (EarlyFieldRenderer, GainChangeRampsAlongTheRaisedCosine)
{
    const int n = 3000, installAt = 512;
    const std::vector<float> dc (n, 1.0f);
    auto r = prepared (*design ({ { 3u, 10.0, 1.0f } }));
    const auto quieter = design ({ { 3u, 10.0, 0.5f } });
    const auto out = render (*r, dc, dc, { { installAt, quieter.get() } });
    EXPECT_FALSE (r->isFading());
    for (int k = 0; k < 1200; ++k)
    {
        const double w = k + 1 >= 960 ? 1.0 : 0.5 - 0.5 * std::cos (3.141592653589793 * (k + 1) / 960.0);
        ASSERT_NEAR (out.left[static_cast<std::size_t> (installAt + k)], 1.0 - 0.5 * w, 1e-6) << k;
    }
}

TEST (EarlyFieldRenderer, GlidingLanesAddUpInLaneOrderAndLandExactlyOnTheirTargets)
{
    // Six lanes (a full block and a part one) glide and ramp, two of them twice with different
    // ramp ends, in odd chunks; while every lane glides the sum must be each lane alone added in
    // lane order (steady lanes add up in the lane kernel's own order: within rounding), and once
    // every ramp is over the output must be exactly that of the final design loaded outright
    // (pole 0: no memory).
    const int n = 4096, chunk = 31, firstAt = 33 * chunk, secondAt = 43 * chunk, settled = secondAt + 960 + chunk;
    std::vector<float> in (n);
    std::uint32_t seed = 5;
    for (auto& x : in)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }
    const std::vector<Lane> from { { 1u, 10.3, 0.9f }, { 2u, 20.7, -0.7f }, { 3u, 31.1, 0.55f },
                                   { 4u, 42.9, 0.3f }, { 5u, 55.5, -0.45f }, { 6u, 61.25, 0.8f } };
    std::vector<Lane> moved = from, last = from;
    for (std::size_t k = 0; k < from.size(); ++k)
    {
        moved[k].delay += 0.37 * static_cast<double> (k) - 1.1;
        moved[k].specular *= 0.6f + 0.13f * static_cast<float> (k);
        last[k] = moved[k];
    }
    last[2].specular = 0.25f;
    last[3].specular = -0.35f;
    auto make = [] (const std::vector<Lane>& lanes, int only)
    {
        auto d = design ({});
        for (int k = 0; k < static_cast<int> (lanes.size()); ++k)
            if (only < 0 || k == only)
            {
                const auto one = design ({ lanes[static_cast<std::size_t> (k)] });
                d->lanes[static_cast<std::size_t> (d->laneCount++)] = one->lanes[0];
            }
        return d;
    };
    auto glide = [&] (int only)
    {
        const auto a = make (from, only), b = make (moved, only), c = make (last, only);
        auto r = prepared (*a);
        auto out = render (*r, in, in, { { firstAt, b.get() }, { secondAt, c.get() } }, chunk);
        EXPECT_FALSE (r->isFading());
        return out.left;
    };

    const auto all = glide (-1);
    std::vector<float> laneByLane (n, 0.0f), magnitude (n, 0.0f);
    for (int k = 0; k < static_cast<int> (from.size()); ++k)
    {
        const auto alone = glide (k);
        for (int i = 0; i < n; ++i)
        {
            laneByLane[static_cast<std::size_t> (i)] += alone[static_cast<std::size_t> (i)];
            magnitude[static_cast<std::size_t> (i)] += std::abs (alone[static_cast<std::size_t> (i)]);
        }
    }
    const int everyLaneGlides = firstAt + 900; // every gain ramps for 960 samples from the first install
    for (int i = 0; i < n; ++i)
    {
        const auto at = static_cast<std::size_t> (i);
        if (i >= firstAt && i < everyLaneGlides)
            ASSERT_EQ (all[at], laneByLane[at]) << i;
        else
            ASSERT_LE (std::abs (all[at] - laneByLane[at]), 1e-6f * magnitude[at]) << i;
    }

    auto outright = prepared (*make (last, -1));
    const auto want = render (*outright, in, in, {}, chunk).left;
    for (int i = settled; i < n; ++i)
        ASSERT_EQ (all[static_cast<std::size_t> (i)], want[static_cast<std::size_t> (i)]) << i;
}

// The output at the fade's midpoint when only the old lane (or only the new one) reads a 1 there.
float weightAtMidpoint (const rvb::room::EarlyFieldDesign& from, const rvb::room::EarlyFieldDesign& to,
                        int impulseDelay, bool* linear)
{
    const int installAt = 2048, midpoint = installAt + 960;
    std::vector<float> in (4096, 0.0f);
    in[static_cast<std::size_t> (midpoint - impulseDelay)] = 1.0f;
    auto r = prepared (from);
    const auto out = render (*r, in, in, { { installAt, &to } });
    *linear = r->isLinearFade();
    EXPECT_FALSE (r->isFading());
    return out.left[static_cast<std::size_t> (midpoint)];
}

TEST (EarlyFieldRenderer, LargeMoveOrNewLaneCrossFadesWithTheSineLaw)
{
    struct Case
    {
        const char* what;
        std::unique_ptr<rvb::room::EarlyFieldDesign> from, to;
        int oldDelay, newDelay; // the lane read only by the old set, and the one only the new set has
    };
    Case cases[] {
        { "100-sample move", design ({ { 3u, 100.0 } }), design ({ { 3u, 200.0 } }), 100, 200 },
        { "added lane", design ({ { 3u, 100.0 } }), design ({ { 3u, 100.0, 0.0f }, { 4u, 300.0 } }), 100, 300 },
        { "removed lane", design ({ { 3u, 100.0 }, { 4u, 300.0, 0.0f } }), design ({ { 4u, 300.0, 0.0f } }), 100, 300 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool linear = true;
        const float oldWeight = weightAtMidpoint (*c.from, *c.to, c.oldDelay, &linear);
        EXPECT_FALSE (linear);
        EXPECT_NEAR (oldWeight, kMidpointWeight, 1e-6f);
        if (c.to->lanes[0].specularGain + c.to->lanes[1].specularGain > 0.0f)
        {
            EXPECT_NEAR (weightAtMidpoint (*c.from, *c.to, c.newDelay, &linear), kMidpointWeight, 1e-6f);
        }

        auto r = prepared (*c.from);
        std::vector<float> in (1920 - 32, 0.0f);
        render (*r, in, in, { { 0, c.to.get() } });
        EXPECT_TRUE (r->isFading());
        render (*r, std::vector<float> (32), std::vector<float> (32));
        EXPECT_FALSE (r->isFading());
        EXPECT_EQ (r->playingLaneCount(), c.to->laneCount);
    }
}

TEST (EarlyFieldRenderer, SameLanesWithSmallMovesAndAChangedDiffuserFadeLinearly)
{
    auto r = prepared (*design ({ { 3u, 100.0 }, { 4u, 50.0, 1.0f, 0.0f, 1, 1 } }));
    auto to = design ({ { 3u, 101.0 }, { 4u, 50.0, 1.0f, 0.0f, 1, 1 } });
    to->decorrelationDelay[0][0] = 70;
    render (*r, std::vector<float> (32), std::vector<float> (32), { { 0, to.get() } });
    EXPECT_TRUE (r->isFading());
    EXPECT_TRUE (r->isLinearFade());
}

TEST (EarlyFieldRenderer, OldDiffuserRingsOutOverItsTail)
{
    // Only scattered sound: an impulse rings in the diffuser; then only the diffuser settings change.
    const auto first = design ({ { 3u, 10.0, 0.0f, 1.0f } });
    auto changed = design ({ { 3u, 10.0, 0.0f, 1.0f } });
    changed->decorrelationDelay[0] = { 61, 100, 160, 250 };
    const int installAt = 512, n = installAt + 5000;
    std::vector<float> in (static_cast<std::size_t> (n), 0.0f);
    in[0] = 1.0f;
    auto reference = prepared (*first);
    auto r = prepared (*first);
    const auto ringing = render (*reference, in, in);
    const auto out = render (*r, in, in, { { installAt, changed.get() } });
    // The new set reads only silence, so the output is the old diffuser's ringing, faded.
    for (int k = 0; k < 4000; ++k)
    {
        const auto i = static_cast<std::size_t> (installAt + k);
        const int tailLeft = std::max (3840 - 1 - k, 0);
        const double fade = 0.5 - 0.5 * std::cos (tailLeft * 3.141592653589793 / 3840.0);
        ASSERT_NEAR (out.left[i], ringing.left[i] * fade, 1e-6 * std::abs (ringing.left[i]) + 1e-9) << k;
    }
    EXPECT_NE (ringing.left[installAt + 3800], 0.0f);
    EXPECT_EQ (out.left[installAt + 3840], 0.0f);
    EXPECT_FALSE (r->oldDiffuserRinging());
}

TEST (EarlyFieldRenderer, ASecondDiffuserChangeWaitsForTheTail)
{
    const auto first = design ({ { 3u, 10.0, 0.0f, 1.0f } });
    auto second = design ({ { 3u, 10.0, 0.0f, 1.0f } });
    second->decorrelationDelay[0][0] = 70;
    auto third = design ({ { 3u, 10.0, 0.0f, 1.0f } });
    third->decorrelationDelay[0][0] = 80;
    auto r = prepared (*first);
    const std::vector<float> silence (2048, 0.0f);
    render (*r, silence, silence, { { 0, second.get() }, { 1920, third.get() } });
    EXPECT_TRUE (r->restartIsPending());
    EXPECT_FALSE (r->isFading());
    render (*r, std::vector<float> (3840 - 2048 - 32), std::vector<float> (3840 - 2048 - 32));
    EXPECT_TRUE (r->restartIsPending()); // the first tail still rings
    render (*r, std::vector<float> (64), std::vector<float> (64));
    EXPECT_FALSE (r->restartIsPending());
    EXPECT_TRUE (r->isFading());
}

TEST (EarlyFieldRenderer, OnlyTheLastInstallDuringAFadeIsApplied)
{
    const std::vector<float> dc (6000, 1.0f);
    auto r = prepared (*design ({ { 3u, 100.0 } }));
    const auto a = design ({ { 3u, 200.0 } });
    const auto loud = design ({ { 3u, 200.0, 3.0f } });
    const auto quiet = design ({ { 3u, 200.0, 0.5f } });
    const auto out = render (*r, dc, dc, { { 0, a.get() }, { 320, loud.get() }, { 640, quiet.get() } });
    float highest = 0.0f;
    for (std::size_t i = 300; i < out.left.size(); ++i)
        highest = std::max (highest, out.left[i]);
    EXPECT_LT (highest, 1.3f);
    EXPECT_NEAR (out.left[1919], 1.0f, 1e-4f);
    EXPECT_EQ (out.left.back(), 0.5f);
}

TEST (EarlyFieldRenderer, MatchingLanesKeepTheirFilterAcrossAFade)
{
    // A lane with a slow filter, then a design that adds a silent lane (a cross-fade): the kept
    // lane's output runs on without a restart of its filter.
    auto from = design ({ { 3u, 10.0 } });
    from->lanes[0].pole = 0.999f;
    from->lanes[0].b0 = 0.001f;
    auto to = design ({ { 3u, 10.0 }, { 4u, 20.0, 0.0f } });
    to->lanes[0].pole = 0.999f;
    to->lanes[0].b0 = 0.001f;
    const std::vector<float> dc (4000, 1.0f);
    auto reference = prepared (*from);
    auto r = prepared (*from);
    const auto want = render (*reference, dc, dc);
    const auto got = render (*r, dc, dc, { { 1024, to.get() } });
    // After the fade only the new set plays; a restarted filter would still lag by about 3 %.
    for (std::size_t i = 1024 + 1920; i < got.left.size(); ++i)
        ASSERT_NEAR (got.left[i], want.left[i], 1e-5f) << i;
}
} // namespace

namespace
{
TEST (EarlyFieldRenderer, TheLargestRoomFitsAtEveryRate)
{
    // The largest room, longest predelay, source and listener in opposite corners: its early
    // field and direct path must play, not be refused for capacity.
    qv::rvb::room::design::a1::Params p;
    p.widthM = 20.0;
    p.depthM = 25.0;
    p.heightM = 10.0;
    p.predelayMs = 250.0;
    p.decayS = 8.0;
    p.sourceX = p.sourceY = p.sourceZ = 0.0;
    p.listenerX = p.listenerY = p.listenerZ = 1.0;
    const auto caseDef = qv::rvb::room::design::cp::makeCaseDef (p, 1.0);
    for (const double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        auto d = std::make_unique<rvb::room::EarlyDesignRT>();
        ASSERT_TRUE (qv::rvb::room::designEarly (caseDef, fs, {}, *d));
        EarlyFieldRenderer early;
        early.prepare (fs, 0.6, 0.03);
        EXPECT_TRUE (early.fitsCapacity (d->early));
        DirectPath direct;
        direct.prepare (fs, 0.25);
        EXPECT_TRUE (direct.accepts (d->direct));
    }
}
} // namespace

namespace
{
// Renders in chunks cycling through `pattern`, flagging those that end on the 128-sample grid;
// each install is offered before the first chunk that starts at or after its sample.
Render renderInPattern (EarlyFieldRenderer& r, const std::vector<float>& inL, const std::vector<float>& inR,
                        const std::vector<std::pair<int, const rvb::room::EarlyFieldDesign*>>& installs,
                        const std::vector<int>& pattern, int grid = 128)
{
    Render out { std::vector<float> (inL.size(), 0.0f), std::vector<float> (inL.size(), 0.0f) };
    const int n = static_cast<int> (inL.size());
    std::size_t next = 0, turn = 0;
    for (int start = 0; start < n;)
    {
        while (next < installs.size() && installs[next].first <= start)
            r.install (*installs[next++].second);
        const int m = std::min (pattern[turn++ % pattern.size()], n - start);
        float chunkL[128], chunkR[128];
        const auto early = r.process (inL.data() + start, inR.data() + start, chunkL, chunkR, m, (start + m) % grid == 0);
        std::copy_n (early.left, m, out.left.data() + start);
        std::copy_n (early.right, m, out.right.data() + start);
        start += m;
    }
    return out;
}

// Lanes that all read at least a grid block back render a block's sums at its first chunk. The
// output must be that of chunk-by-chunk rendering bit for bit: through glides, gain ramps and
// cross-fades (same and new diffuser) installed in the middle of a block, a design with a lane too
// close to render ahead, and chunks that do not add up to the grid where the host flags it.
TEST (EarlyFieldRenderer, RenderingAheadGivesTheSameBitsAsChunkByChunk)
{
    auto lanes = [] (double shift, float gain, double shortest)
    {
        auto d = design ({});
        for (int k = 0; k < 22; ++k)
        {
            auto& lane = d->lanes[static_cast<std::size_t> (d->laneCount++)];
            lane.id = static_cast<std::uint32_t> (k + 1);
            lane.delay = k == 0 ? shortest : 140.0 + 37.3 * k + shift;
            lane.specularGain = gain * (0.9f - 0.07f * static_cast<float> (k % 5));
            lane.scatteredGain = 0.5f - 0.04f * static_cast<float> (k % 7);
            lane.capsule = (k / 3) % 2;
            lane.end = k % 2;
            lane.b0 = 0.6f;
            lane.pole = 0.4f - 0.05f * static_cast<float> (k % 3);
        }
        return d;
    };
    // A lane reading 129 to 132 samples back is the closest that can render a block ahead.
    const auto first = lanes (0.0, 1.0f, 129.25);
    const auto glide = lanes (0.6, 1.0f, 129.85);   // small moves: glides in place
    const auto louder = lanes (0.6, 1.3f, 129.85);  // gains ramp
    const auto moved = lanes (150.0, 1.0f, 129.85); // large moves: a cross-fade, same diffuser
    auto rediffused = lanes (150.0, 1.0f, 129.85);  // a cross-fade to a new diffuser
    rediffused->decorrelationDelay[1][2] = 151;
    const auto close = lanes (150.0, 1.0f, 128.5);  // one lane a sample too close to render ahead
    const std::vector<std::pair<int, const rvb::room::EarlyFieldDesign*>> installs {
        { 160, glide.get() },  { 1952, louder.get() },  { 4064, moved.get() },
        { 6176, rediffused.get() }, { 10272, close.get() }, { 12320, first.get() },
    };
    const int n = 16384;
    std::vector<float> inL (n), inR (n);
    std::uint32_t seed = 11;
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        inL[static_cast<std::size_t> (i)] = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        inR[static_cast<std::size_t> (i)] = std::sin (0.003f * static_cast<float> (i));
    }
    struct Case
    {
        std::vector<int> pattern;
        int grid; // where the host flags the grid
    };
    const std::vector<Case> cases { { { 32 }, 128 }, { { 16 }, 128 }, { { 5, 27, 32, 64 }, 128 }, { { 48, 48, 32 }, 128 },
                                    { { 100, 28 }, 128 }, { { 96 }, 128 }, { { 7 }, 128 }, { { 16 }, 32 } };
    for (const bool plain : { false, true })
    for (const auto& [pattern, grid] : cases)
    {
        SCOPED_TRACE (testing::Message() << "first chunk " << pattern[0] << " of " << pattern.size() << ", grid " << grid
                                         << (plain ? ", plain forms" : ""));
        forcePlainSimd (plain);
        auto byChunk = prepared (*first);
        byChunk->allowRenderAhead (false);
        auto aheadOfTime = prepared (*first);
        forcePlainSimd (false);
        const auto want = renderInPattern (*byChunk, inL, inR, installs, pattern, grid);
        const auto got = renderInPattern (*aheadOfTime, inL, inR, installs, pattern, grid);
        EXPECT_EQ (byChunk->blocksRenderedAhead(), 0);
        EXPECT_GT (aheadOfTime->blocksRenderedAhead(), 0);
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<std::size_t> (i);
            ASSERT_EQ (std::memcmp (&got.left[at], &want.left[at], sizeof (float)), 0) << "sample " << i;
            ASSERT_EQ (std::memcmp (&got.right[at], &want.right[at], sizeof (float)), 0) << "sample " << i;
        }
    }
}
} // namespace

namespace
{
// A block renders ahead only when every lane's reads are in the history by then: the closest lane
// may read the block's first chunk but not one sample past it.
TEST (EarlyFieldRenderer, RendersAheadOnlyWhatTheFirstChunkHasWritten)
{
    struct Case
    {
        int chunk;
        double closest; // the closest lane's delay
        bool ahead;
    };
    const int n = 4096;
    std::vector<float> in (n);
    for (int i = 0; i < n; ++i)
        in[static_cast<std::size_t> (i)] = std::sin (0.05f * static_cast<float> (i)) + 0.25f * std::sin (0.31f * static_cast<float> (i));
    for (const auto c : { Case { 32, 97.25, true }, Case { 32, 96.25, false }, Case { 5, 124.5, true },
                          Case { 5, 123.5, false }, Case { 64, 65.75, true }, Case { 64, 64.75, false } })
    {
        SCOPED_TRACE (testing::Message() << "chunk " << c.chunk << ", closest lane " << c.closest);
        const auto d = design ({ { 1u, 400.0, 0.7f, 0.2f }, { 2u, c.closest, 0.9f, 0.4f, 1, 1 }, { 3u, 250.5, -0.5f, 0.3f, 1 } });
        auto byChunk = prepared (*d);
        byChunk->allowRenderAhead (false);
        auto r = prepared (*d);
        const auto want = render (*byChunk, in, in, {}, c.chunk);
        const auto got = render (*r, in, in, {}, c.chunk);
        EXPECT_EQ (r->blocksRenderedAhead() > 0, c.ahead);
        EXPECT_EQ (std::memcmp (got.left.data(), want.left.data(), n * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (got.right.data(), want.right.data(), n * sizeof (float)), 0);
    }
}
} // namespace

// A NaN reaching the lanes' filters must not stick: once it has left the history, the grid's
// flush clears the states of every block (an odd count of blocks too), in either form and
// whether or not blocks are rendered ahead.
TEST (EarlyFieldRenderer, ANonFiniteInputLeavesTheLanesSilentAfterwards)
{
    std::vector<Lane> lanes;
    for (std::uint32_t i = 0; i < 9; ++i)
        lanes.push_back ({ i + 1, 10.0 + 7.5 * i, 0.5f, 0.25f, 0, 0, 0.1f, 0.9f });
    const auto d = design (lanes);
    const int total = 4096;
    std::vector<float> inL (total, 0.0f), inR (total, 0.0f);
    inL[100] = std::numeric_limits<float>::quiet_NaN();
    inR[300] = std::numeric_limits<float>::infinity();
    for (const bool plain : { false, true })
        for (const int chunk : { 32, 128 })
        {
            SCOPED_TRACE (testing::Message() << "plain " << plain << ", chunk " << chunk);
            forcePlainSimd (plain);
            auto r = prepared (*d);
            forcePlainSimd (false);
            const auto out = render (*r, inL, inR, {}, chunk);
            for (int i = total - 1024; i < total; ++i)
                ASSERT_TRUE (out.left[static_cast<std::size_t> (i)] == 0.0f && out.right[static_cast<std::size_t> (i)] == 0.0f)
                    << "sample " << i;
        }
}
