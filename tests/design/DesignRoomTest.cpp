#include "design/DesignRoom.h"

#include "design/CaseDef.h"
#include "design/DesignThreadPool.h"
#include "design/S1Cache.h"
#include "RoomSizes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace qv::rvb::room;
using namespace qv::rvb::room::design;

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // instrumented builds run a smaller sweep
#else
constexpr bool kSanitized = false;
#endif

cp::CaseDef roomCase (const a1::Params& p, double lowDecayX = 1.0)
{
    return cp::makeCaseDef (p, lowDecayX);
}

template <typename T>
bool sameBytes (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// Field by field, so that padding bytes never count.
void expectSameDesign (const RoomDesignRT& a, const RoomDesignRT& b)
{
    EXPECT_EQ (a.fs, b.fs);
    EXPECT_EQ (a.valid, b.valid);
    EXPECT_EQ (a.earlyHash, b.earlyHash);
    EXPECT_EQ (a.laneIdCount, b.laneIdCount);
    EXPECT_EQ (a.laneIds, b.laneIds);
    EXPECT_EQ (a.early.laneCount, b.early.laneCount);
    for (std::size_t i = 0; i < a.early.lanes.size(); ++i)
    {
        const auto &x = a.early.lanes[i], &y = b.early.lanes[i];
        EXPECT_TRUE (x.capsule == y.capsule && x.end == y.end && x.delay == y.delay && x.b0 == y.b0 && x.pole == y.pole
                     && x.specularGain == y.specularGain && x.scatteredGain == y.scatteredGain && x.id == y.id)
            << "lane " << i;
    }
    EXPECT_EQ (a.direct.tapCount, b.direct.tapCount);
    for (std::size_t i = 0; i < a.direct.taps.size(); ++i)
    {
        const auto &x = a.direct.taps[i], &y = b.direct.taps[i];
        EXPECT_TRUE (x.capsule == y.capsule && x.end == y.end && x.delay == y.delay && x.gain == y.gain && x.b0 == y.b0
                     && x.pole == y.pole)
            << "direct tap " << i;
    }
    const auto &l = a.late, &m = b.late;
#define QV_SAME(field) EXPECT_TRUE (sameBytes (l.field, m.field)) << #field
    QV_SAME (lateTapCount);
    QV_SAME (lateTapDelay);
    QV_SAME (lateTapInterp);
    QV_SAME (lateTapGain);
    QV_SAME (lateBufferNeed);
    QV_SAME (lateEqMid);
    QV_SAME (lateEqSide);
    QV_SAME (lateEqMidCount);
    QV_SAME (lateEqSideCount);
    QV_SAME (diffuserDelay);
    QV_SAME (diffuserGain);
    QV_SAME (fdnDelay);
    QV_SAME (fdnSectionCount);
    QV_SAME (fdnSign);
    QV_SAME (fdnGain);
    QV_SAME (fdnOutLeft);
    QV_SAME (fdnOutRight);
    QV_SAME (fdnC0);
    QV_SAME (fdnC1);
    QV_SAME (fdnC2);
    QV_SAME (fdnC3);
    QV_SAME (injectMid);
    QV_SAME (injectSide);
    QV_SAME (bridgeOn);
    QV_SAME (bridgeEqMid);
    QV_SAME (bridgeEqSide);
    QV_SAME (bridgeEqMidCount);
    QV_SAME (bridgeEqSideCount);
    QV_SAME (bridgeSplitHz);
    QV_SAME (bridgeBufferNeed);
    QV_SAME (pulseCount);
    QV_SAME (pulseDelay);
    QV_SAME (pulseGain);
    QV_SAME (coherenceEdgeCount);
    QV_SAME (coherenceBandCount);
    QV_SAME (coherenceEdgeHz);
    QV_SAME (coherenceCos);
    QV_SAME (coherenceSin);
    QV_SAME (longestDecayS);
    QV_SAME (decayBucket);
#undef QV_SAME
}

// The facts every valid design shows.
void expectCompleteDesign (const RoomDesignRT& d, double fs)
{
    EXPECT_TRUE (d.valid);
    EXPECT_EQ (d.fs, fs);
    EXPECT_TRUE (designIsFinite (d));
    const auto& l = d.late;
    EXPECT_GE (l.lateTapCount, 1);
    EXPECT_LE (l.lateTapCount, kMaxLateTaps);
    EXPECT_GE (l.fdnSectionCount, 2);
    EXPECT_LE (l.fdnSectionCount, kMaxFdnSections);
    EXPECT_GE (l.coherenceBandCount, 1);
    EXPECT_LE (l.coherenceBandCount, kMaxCoherenceEdges + 1);
    EXPECT_EQ (l.coherenceBandCount, l.coherenceEdgeCount + 1);
    EXPECT_GE (l.lateEqMidCount, 1);
    EXPECT_LE (l.lateEqMidCount, kMaxEqStages);
    EXPECT_GE (l.lateEqSideCount, 1);
    EXPECT_LE (l.lateEqSideCount, kMaxEqStages);
    for (const auto n : l.pulseCount)
    {
        EXPECT_GE (n, 0);
        EXPECT_LE (n, kMaxPulses);
        if (! l.bridgeOn)
        {
            EXPECT_EQ (n, 0);
        }
    }
    for (int i = 0; i < kFdnLines; ++i)
    {
        EXPECT_GE (l.fdnDelay[(std::size_t) i], 2);
        EXPECT_GT (l.fdnGain[(std::size_t) i], 0.0f);
        EXPECT_LE (l.fdnGain[(std::size_t) i], 1.0f);
    }
    double power = 0.0;
    for (int t = 0; t < l.lateTapCount; ++t)
    {
        power += (double) l.lateTapGain[(std::size_t) t] * l.lateTapGain[(std::size_t) t];
        EXPECT_LT (l.lateTapDelay[(std::size_t) t] + 3, l.lateBufferNeed);
    }
    EXPECT_NEAR (power, 1.0, 1e-5); // the tap weights share the late energy
    EXPECT_GT (l.longestDecayS, 0.0);
}

TEST (DesignRoom, DefaultRoomAtFortyEightKilohertzIsCompleteAndRepeatable)
{
    const auto c = roomCase (a1::Params {});
    cp::S1Cache cache;
    auto first = std::make_unique<RoomDesignRT>();
    auto second = std::make_unique<RoomDesignRT>();
    std::string message;
    ASSERT_TRUE (designRoom (c, 48000.0, {}, *first, &message, &cache)) << message;
    expectCompleteDesign (*first, 48000.0);
    EXPECT_EQ (first->late.decayBucket, 1.0);
    EXPECT_EQ (first->late.diffuserDelay[0], (std::array<std::int32_t, 4> { 16, 24, 38, 58 }));
    EXPECT_EQ (first->late.diffuserDelay[1], (std::array<std::int32_t, 4> { 17, 27, 41, 61 }));

    ASSERT_TRUE (designRoom (c, 48000.0, {}, *second, &message, &cache)) << message; // warm
    expectSameDesign (*first, *second);
    ASSERT_TRUE (designRoom (c, 48000.0, {}, *second, &message, nullptr)) << message; // without a cache
    expectSameDesign (*first, *second);
}

TEST (DesignRoom, OtherRatesShareTheFortyEightKilohertzTapGains)
{
    const auto c = roomCase (a1::Params {});
    cp::S1Cache cache;
    auto at48 = std::make_unique<RoomDesignRT>();
    auto at44 = std::make_unique<RoomDesignRT>();
    ASSERT_TRUE (designRoom (c, 48000.0, {}, *at48, nullptr, &cache));
    ASSERT_TRUE (designRoom (c, 44100.0, {}, *at44, nullptr, &cache));
    expectCompleteDesign (*at44, 44100.0);
    EXPECT_EQ (at44->late.lateTapCount, at48->late.lateTapCount);
    EXPECT_EQ (at44->late.lateTapGain, at48->late.lateTapGain);
    EXPECT_NE (at44->late.fdnDelay, at48->late.fdnDelay);
}

TEST (DesignRoom, PredelayOffTheRateGridIsRoundedToWholeSamples)
{
    // 10 + 1/48 ms is 320.67 samples at 32 kHz: the design takes 321 instead of refusing.
    a1::Params p;
    p.predelayMs = 10.0 + 1.0 / 48.0;
    for (const double fs : { 32000.0, 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fs);
        auto d = std::make_unique<RoomDesignRT>();
        std::string message;
        ASSERT_TRUE (designRoom (roomCase (p), fs, {}, *d, &message)) << message;
        expectCompleteDesign (*d, fs);
        const double expectedSamples = fs == 32000.0 ? 322.0 : std::round (fs * p.predelayMs / 1000.0) + 1.0;
        EXPECT_GT (d->late.lateTapDelay[0], expectedSamples); // the first tap lies after the predelay
    }
}

// Offline rendering spreads a design over several threads; the design must not notice. 44.1 kHz
// also runs the two plan jobs side by side.
TEST (DesignRoom, SpreadOverThreadsTheDesignIsTheSame)
{
    a1::Params p;
    p.widthM = 4.3;
    p.decayS = 0.6;
    const auto rates = kSanitized ? std::vector<double> { 44100.0 } : std::vector<double> { 48000.0, 44100.0 };
    for (const double fs : rates)
    {
        SCOPED_TRACE (fs);
        cp::S1Cache alone, spread;
        auto one = std::make_unique<RoomDesignRT>();
        auto many = std::make_unique<RoomDesignRT>();
        std::string message;
        ASSERT_TRUE (designRoom (roomCase (p, 1.3), fs, {}, *one, &message, &alone)) << message;
        {
            const ScopedDesignThreads threads (4);
            ASSERT_TRUE (designRoom (roomCase (p, 1.3), fs, {}, *many, &message, &spread)) << message;
        }
        expectSameDesign (*one, *many);
        EXPECT_EQ (alone.designKeys(), spread.designKeys());
        EXPECT_EQ (alone.unitKeys(), spread.unitKeys());
    }
}

// A bounce's design steps through one cache, as the engine makes them offline: the first room,
// the listener moved (everything but the scene and plan found in the cache), a wider room (new
// delays: fits and unit responses measured again) and a longer decay (the fit cache misses). At
// 2 and 8 threads every step must equal the one-thread step bit for bit.
TEST (DesignRoom, DesignStepsThroughOneCacheAreTheSameOnAnyThreadCount)
{
    std::vector<a1::Params> steps (4);
    steps[0].widthM = 4.3;
    steps[0].decayS = 0.6;
    steps[1] = steps[0];
    steps[1].listenerX = 0.3;
    steps[1].listenerY = 0.4;
    steps[2] = steps[1];
    steps[2].widthM = 7.9;
    steps[3] = steps[2];
    steps[3].decayS = 1.1;
    const auto rates = kSanitized ? std::vector<double> { 48000.0 } : std::vector<double> { 48000.0, 44100.0 };
    for (const double fs : rates)
    {
        std::vector<std::unique_ptr<RoomDesignRT>> alone;
        for (const int threads : { 1, 2, 8 })
        {
            const ScopedDesignThreads spread (threads);
            cp::S1Cache cache;
            for (std::size_t i = 0; i < steps.size(); ++i)
            {
                SCOPED_TRACE (std::to_string (fs) + " Hz, step " + std::to_string (i) + ", " + std::to_string (threads) + " threads");
                auto d = std::make_unique<RoomDesignRT>();
                std::string message;
                ASSERT_TRUE (designRoom (roomCase (steps[i]), fs, {}, *d, &message, &cache)) << message;
                if (threads == 1)
                    alone.push_back (std::move (d));
                else
                    expectSameDesign (*alone[i], *d);
            }
        }
    }
}

// With a cache, the 48 kHz unit responses are measured beside the scene from the delays alone, at
// the length the plan will ask for: the plan must find exactly that entry (one measurement per
// rate, none wasted), from the smallest room to the largest with the longest decays.
TEST (DesignRoom, UnitResponsesMeasuredBesideTheSceneAreTheOnesThePlanUses)
{
    const test::RoomSize rooms[] { { 2.0, 2.0, 2.1, 0.1 }, { 6.0, 7.0, 3.0, 1.0 }, { 20.0, 25.0, 10.0, 8.0, "timber", 2.0 } };
    for (const auto& r : rooms)
    {
        for (const double fs : { 48000.0, 44100.0 })
        {
            SCOPED_TRACE (std::to_string (r.widthM) + " m wide at " + std::to_string (fs));
            if ((kSanitized || r.decayS > 1.0) && fs != 48000.0) // the other rate's plan costs as much again
                continue;
            cp::S1Cache cache;
            auto d = std::make_unique<RoomDesignRT>();
            std::string message;
            ASSERT_TRUE (designRoom (r.caseDef(), fs, {}, *d, &message, &cache)) << message;
            EXPECT_EQ (cache.unitKeys().size(), fs == 48000.0 ? 1u : 2u);
        }
    }
}

// Designs with a cache reuse the frequency model of a room that keeps its network and microphone
// pair: a moved source or listener must design exactly as from scratch, and so must a room whose
// network or pair did change (a new decay, another microphone) after it.
TEST (DesignRoom, NeighbouringRoomsDesignAsFromScratch)
{
    a1::Params first;
    first.widthM = 4.3;
    first.decayS = 0.6;
    struct Step
    {
        const char* name;
        void (*change) (a1::Params&);
    };
    const Step steps[] { { "source moved", [] (a1::Params& p) { p.sourceX += 0.3; } },
                         { "listener moved", [] (a1::Params& p) { p.listenerX -= 0.2; } },
                         { "decay changed", [] (a1::Params& p) { p.decayS = 0.9; } },
                         { "microphone changed", [] (a1::Params& p) { p.mic = "coincident"; } } };
    cp::S1Cache cache;
    auto warm = std::make_unique<RoomDesignRT>();
    auto cold = std::make_unique<RoomDesignRT>();
    std::string message;
    ASSERT_TRUE (designRoom (roomCase (first), 48000.0, {}, *warm, &message, &cache)) << message;
    a1::Params p = first;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change (p);
        ASSERT_TRUE (designRoom (roomCase (p), 48000.0, {}, *warm, &message, &cache)) << message;
        ASSERT_TRUE (designRoom (roomCase (p), 48000.0, {}, *cold, &message, nullptr)) << message;
        expectSameDesign (*warm, *cold);
    }
}

TEST (DesignRoom, RefusesRatesItCannotDesignFor)
{
    // Below 8 kHz the bridge split and the stereo crossovers would lie past Nyquist: no design.
    for (const double fs : { 0.0, -48000.0, std::nan (""), HUGE_VAL, 4000.0, 7999.0 })
    {
        auto d = std::make_unique<RoomDesignRT>();
        std::string message;
        EXPECT_FALSE (designRoom (roomCase (a1::Params {}), fs, {}, *d, &message));
        EXPECT_FALSE (d->valid);
        EXPECT_FALSE (message.empty());
        auto early = std::make_unique<EarlyDesignRT>();
        EXPECT_FALSE (designEarly (roomCase (a1::Params {}), fs, {}, *early));
        EXPECT_FALSE (early->valid);
    }
}

// A finite design can still run away: an equaliser section with a pole on or outside the unit
// circle. Such a design is refused, so the engine keeps what it plays.
TEST (DesignRoom, UnstableEqualiserSectionsAreFound)
{
    using S = cp::BandSection;
    EXPECT_TRUE (sectionsAreStable ({}));
    EXPECT_TRUE (sectionsAreStable ({ S {}, S { 0.0, 0.0, 0.0, 0.0, 0.0 }, S { 1.0, 0.0, 0.0, -1.9, 0.95 } }));
    EXPECT_FALSE (sectionsAreStable ({ S {}, S { 1.0, 0.0, 0.0, 0.0, 1.0 } }));         // poles on the circle
    EXPECT_FALSE (sectionsAreStable ({ S { 1.0, 2.0, 1.0, 2.0, 1.0 } }));                // double pole at -1
    EXPECT_FALSE (sectionsAreStable ({ S { 0.16, 0.32, 0.16, -2.77, 2.42 } }));          // a 22.05 kHz shelf past Nyquist
    EXPECT_FALSE (sectionsAreStable ({ S { 1.0, 0.0, 0.0, std::nan (""), 0.5 } }));
}

TEST (DesignRoom, NonFiniteNumbersAreFound)
{
    auto d = std::make_unique<RoomDesignRT>();
    EXPECT_TRUE (designIsFinite (*d));
    auto poke = [&] (auto&& change) {
        auto copy = std::make_unique<RoomDesignRT> (*d);
        change (*copy);
        return designIsFinite (*copy);
    };
    const float nan = std::nanf ("");
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.late.lateTapGain[3] = nan; }));
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.late.lateEqSide[9].m2 = INFINITY; }));
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.late.fdnC2[3][15] = nan; }));
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.late.pulseGain[3][255][2] = nan; }));
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.late.coherenceSin[6] = nan; }));
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.early.lanes[191].delay = NAN; }));
    EXPECT_FALSE (poke ([&] (RoomDesignRT& r) { r.direct.taps[7].gain = nan; }));
    EXPECT_TRUE (poke ([&] (RoomDesignRT& r) { r.late.lateTapGain[3] = -1e30f; }));
}

// Robustness: rooms across the parameter ranges, with source and listener against the walls, at
// every rate the processor runs at. Each case designs or fails cleanly with a message.
struct SweepCase
{
    double widthM, depthM, heightM, decayS, lowDecayX;
    const char* surface;
    double position; // source and listener coordinates, 0 or 1 puts them against a wall
    const char* mic;
};

const SweepCase kSweep[] {
    { 2.0, 2.0, 2.1, 0.1, 0.5, "treated", 0.0, "near" },
    { 20.0, 25.0, 10.0, 8.0, 2.0, "masonry", 1.0, "coincident" },
    { 6.0, 7.0, 3.0, 0.8, 1.0, "timber", 0.5, "near" },
    { 20.0, 25.0, 10.0, 0.1, 0.5, "plaster", 0.0, "near" },   // very short decay in a large room
    { 2.0, 2.0, 2.1, 8.0, 2.0, "plaster", 1.0, "coincident" }, // long decay in a tiny room
    { 12.0, 4.0, 2.5, 2.0, 0.7, "treated", 0.999, "near" },
    { 3.0, 18.0, 8.0, 4.0, 1.6, "timber", 0.001, "coincident" },
};

// Which rooms each rate designs: every room at least once, the two eight-second decays (the costly
// ones) once each, and every rate from 8 kHz to 384 kHz. Sanitizer builds design a few rooms at
// four rates.
struct SweepRate
{
    double fs;
    std::vector<std::size_t> rooms;
    std::vector<std::size_t> sanitizedRooms;
};

const SweepRate kSweepRates[] {
    { 8000.0, { 0, 2 }, { 2 } }, { 11025.0, { 6 }, {} },      { 16000.0, { 3 }, {} },      { 22050.0, { 2, 5 }, { 0 } },
    { 24000.0, { 0 }, {} },      { 32000.0, { 0, 6 }, { 0 } }, { 44100.0, { 1 }, {} },      { 48000.0, { 2, 4 }, { 0 } },
    { 88200.0, { 3 }, {} },      { 96000.0, { 5 }, {} },       { 176400.0, { 0 }, {} },     { 192000.0, { 2 }, {} },
    { 384000.0, { 0 }, {} },
};

void PrintTo (const SweepRate& rate, std::ostream* os)
{
    *os << rate.fs << " Hz";
}

class DesignRoomSweep : public ::testing::TestWithParam<SweepRate>
{
};

TEST_P (DesignRoomSweep, EveryCaseDesignsOrFailsCleanly)
{
    const double fs = GetParam().fs;
    const auto& rooms = kSanitized ? GetParam().sanitizedRooms : GetParam().rooms;
    if (rooms.empty())
        GTEST_SKIP() << "smaller grid under sanitizers";
    cp::S1Cache cache;
    auto d = std::make_unique<RoomDesignRT>();
    for (const std::size_t room : rooms)
    {
        const auto& s = kSweep[room];
        a1::Params p;
        p.widthM = s.widthM;
        p.depthM = s.depthM;
        p.heightM = s.heightM;
        p.decayS = s.decayS;
        p.surface = s.surface;
        p.mic = s.mic;
        p.sourceX = p.sourceY = p.sourceZ = s.position;
        p.listenerX = p.listenerZ = s.position;
        p.listenerY = 1.0 - s.position;
        p.predelayMs = 37.3;
        SCOPED_TRACE (std::to_string (s.widthM) + " x " + std::to_string (s.depthM) + " m, " + std::to_string (s.decayS)
                      + " s, " + s.surface);
        std::string message;
        bool ok = false;
        try
        {
            ok = designRoom (roomCase (p, s.lowDecayX), fs, {}, *d, &message, &cache);
        }
        catch (const std::exception& e)
        {
            message = e.what();
        }
        if (ok)
            expectCompleteDesign (*d, fs);
        else
        {
            EXPECT_FALSE (d->valid);
            EXPECT_FALSE (message.empty());
            ADD_FAILURE() << "design failed: " << message; // every room in the ranges designs
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, DesignRoomSweep, ::testing::ValuesIn (kSweepRates),
                          [] (const ::testing::TestParamInfo<SweepRate>& rate) {
                              return std::to_string ((long long) rate.param.fs) + "Hz";
                          });
} // namespace
