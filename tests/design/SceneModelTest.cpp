/*
 * Checks the scene model built from room parameters: the shared frequency grid, the timing fields
 * of a default room, predelay alignment, candidate times, early energy from one capsule, decay
 * marks, truncated convolution, and the diffuse field against a reference rebuilt from its listed
 * functions. Many tests build the same case twice, on other threads or with design threads spread,
 * and compare the results bit for bit through sameScene, so any difference in rounding or ordering
 * shows as a mismatch. Parameters and decay functions that are out of range must throw
 * std::runtime_error. Odd but valid rooms may either build with finite envelopes or throw.
 * defaultScene caches one default-room scene that several tests read.
 */
#include "design/AirAbsorption.h"
#include "design/DesignThreadPool.h"
#include "design/DiffuseField.h"
#include "design/SceneModel.h"
#include "RoomSizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

namespace
{
using namespace qv::rvb::room::design;

cp::CaseDef defaultCase() { return cp::makeCaseDef (a1::Params {}, 1.0); }

const sb::SceneModel& defaultScene()
{
    // A function-local static is built once, on first use, even when tests run on several threads;
    // it is const because later tests compare against it.
    static const sb::SceneModel scene = sb::buildSceneT (defaultCase());
    return scene;
}

bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    // Compares raw bits, which is stricter than ==: -0.0 and +0.0 differ, and equal NaN patterns
    // match. The empty check keeps memcmp away from a possibly null data pointer.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0);
}

bool sameScene (const sb::SceneModel& a, const sb::SceneModel& b)
{
    // The gain arrays are fixed size, so sizeof covers every element and memcmp compares them
    // bitwise in one call.
    bool same = a.originSample == b.originSample && a.firstOrder2Ms == b.firstOrder2Ms && a.tEndMs == b.tEndMs
                && a.candidateEndMs == b.candidateEndMs && a.candidateTimesMs == b.candidateTimesMs
                && a.firstOrder2Sample == b.firstOrder2Sample && a.tEndSample == b.tEndSample
                && std::memcmp (a.bandMidGain.data(), b.bandMidGain.data(), sizeof (a.bandMidGain)) == 0
                && std::memcmp (a.bandSideGain.data(), b.bandSideGain.data(), sizeof (a.bandSideGain)) == 0;
    // Every entry of the 2 by 2 grid of early responses is compared; the OneCapsule test reads the
    // first index as the end response and the second as the capsule.
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t c = 0; c < 2; ++c)
            same = same && sameBits (a.earlyResponses[e][c], b.earlyResponses[e][c]);
    // Indexing by a's band count assumes b has as many bands; the scenes here all come from the
    // same builder.
    for (std::size_t i = 0; i < a.diffuseDecay.size(); ++i)
        same = same && sameBits (a.diffuseDecay[i], b.diffuseDecay[i]);
    // The early and diffuse energies are walked together, using the diffuse band count for both.
    for (std::size_t i = 0; i < a.diffuseEnergy.size(); ++i)
        same = same && sameBits (a.diffuseEnergy[i], b.diffuseEnergy[i])
               && sameBits (a.earlyEnergy[i], b.earlyEnergy[i]);
    // The sizes are checked first so that the loop below never indexes past b's reflections; the
    // loop condition stops at the first mismatch.
    same = same && a.geometry.reflections.size() == b.geometry.reflections.size();
    for (std::size_t i = 0; same && i < a.geometry.reflections.size(); ++i)
    {
        const auto& p = a.geometry.reflections[i];
        const auto& q = b.geometry.reflections[i];
        // Assigning rather than and-ing is fine here because the loop only runs while same is
        // true; each double is compared by its bits.
        same = std::memcmp (&p.delaySamples, &q.delaySamples, sizeof (double)) == 0
               && std::memcmp (&p.amplitude, &q.amplitude, sizeof (double)) == 0
               && std::memcmp (&p.pole, &q.pole, sizeof (double)) == 0 && p.culled == q.culled;
    }
    return same;
}

TEST (SceneModel, FrequencyGrid)
{
    const auto& grid = sb::frequencyGrid();
    // The grid has 540 points starting at 5 Hz, its weights sum to 1, and its top stays below 24
    // kHz, half the 48 samples-per-millisecond rate used throughout.
    ASSERT_EQ (grid.hz.size(), 540u);
    ASSERT_EQ (grid.weight.size(), 540u);
    EXPECT_DOUBLE_EQ (grid.hz[0], 5.0);
    double sum = 0.0;
    for (double w : grid.weight)
        sum += w;
    EXPECT_NEAR (sum, 1.0, 1e-12);
    EXPECT_LT (grid.hz.back(), 24000.0);
    const auto copy = sb::frequencyGridCopy();
    EXPECT_EQ (copy.hz, grid.hz);
}

TEST (SceneModel, DefaultRoom)
{
    const auto& m = defaultScene();
    // The default parameters give origin sample 1, the same value the predelay test expects for 0
    // ms.
    EXPECT_EQ (m.originSample, 1);
    // Subtracting 1e-12 before ceil keeps a delay that is a rounding hair above a whole
    // millisecond, such as 12.0000000000001, at 12 rather than 13.
    EXPECT_EQ (m.firstOrder2Ms, static_cast<int> (std::ceil (m.geometry.firstOrder2DelayMs - 1e-12)));
    // Sample indices count 48 per millisecond from sample 1; for example, firstOrder2Ms = 20 gives
    // sample 961.
    EXPECT_EQ (m.firstOrder2Sample, 1 + 48 * m.firstOrder2Ms);
    EXPECT_EQ (m.tEndSample, 1 + 48 * m.tEndMs);
    ASSERT_FALSE (m.candidateTimesMs.empty());
    EXPECT_EQ (m.candidateTimesMs.front(), m.firstOrder2Ms);
    EXPECT_EQ (m.candidateEndMs, m.candidateTimesMs.back());
    EXPECT_TRUE (std::is_sorted (m.candidateTimesMs.begin(), m.candidateTimesMs.end()));
    // The last candidate time is at most 1280 ms, unless the first second-order arrival itself is
    // later.
    EXPECT_LE (m.candidateEndMs, std::max (1280, m.firstOrder2Ms));
    // The envelopes run more than 50 ms past the last candidate time.
    EXPECT_GT (m.tEndMs, m.candidateEndMs + 50);

    for (const auto& v : m.diffuseDecay)
        EXPECT_EQ (v.size(), static_cast<std::size_t> (m.tEndMs));
    for (std::size_t b = 0; b < cp::kAnalysisBands; ++b)
    {
        SCOPED_TRACE (b);
        ASSERT_EQ (m.diffuseEnergy[b].size(), static_cast<std::size_t> (m.tEndMs));
        ASSERT_EQ (m.earlyEnergy[b].size(), static_cast<std::size_t> (m.tEndMs));
        for (double v : m.earlyEnergy[b])
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0);
    }
    // The diffuse field decays by the decay time's 60 dB: at 1 kHz (0.8 s) about 30 dB in 400 ms.
    const auto& d3 = m.diffuseDecay[3];
    // Bins 200 and 600 are 400 ms apart; 60 dB per 0.8 s gives 60 × 0.4 / 0.8 = 30 dB.
    const double dropDb = 10.0 * std::log10 (d3[200] / d3[600]);
    EXPECT_NEAR (dropDb, 30.0, 1.0);

    // Width gains: octaves from the geometry, the outer bands from the same coherence rule.
    for (std::size_t b = 0; b < 7; ++b)
        EXPECT_DOUBLE_EQ (m.bandMidGain[b], m.geometry.widthMidGain[b]);
    // Band 8 is evaluated at 16 kHz. The gain sqrt((1 + c) / 2) runs from about 0.707 at zero
    // coherence to 1 at full coherence.
    const double c16k = sb::sourceWidthCoherence (16000.0, m.geometry.sourceLength);
    EXPECT_DOUBLE_EQ (m.bandMidGain[8], std::sqrt ((1.0 + c16k) * 0.5));
    EXPECT_GT (m.bandMidGain[7], m.bandMidGain[0]);
}

TEST (SceneModel, PredelayMustBeWholeSamples)
{
    // The origin is 1 + 48 × predelayMs. 1/48 ms is one sample, giving 2; 250 ms gives 12001.
    // 10.01 ms is 480.48 samples, which is not whole, so it must throw.
    const struct { double predelayMs; int origin; bool throws; } cases[] {
        { 0.0, 1, false }, { 10.0, 481, false }, { 10.01, 0, true }, { 1.0 / 48.0, 2, false }, { 250.0, 12001, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.predelayMs);
        a1::Params p;
        p.predelayMs = c.predelayMs;
        // The arguments follow the pattern decayAt(f, decayS, lowDecayX, materialOffset) used
        // later: 0.8 s, a low factor of 1 and no offset.
        const auto decay = [] (double f) { return decayAt (f, 0.8, 1.0, 0.0); };
        if (c.throws)
        {
            try
            {
                (void) sb::buildSceneTE (p, decay);
                // Reached only if no exception was thrown; an exception of a type other than
                // runtime_error escapes and fails the test.
                FAIL() << "no exception";
            }
            catch (const std::runtime_error& e)
            {
                // The message is compared exactly, so rewording it in the builder breaks this
                // case.
                EXPECT_STREQ (e.what(), "non-integer aligned origin");
            }
        }
        else
        {
            EXPECT_EQ (sb::buildSceneTE (p, decay).originSample, c.origin);
        }
    }
}

TEST (SceneModel, CandidateTimesFollowTheDecay)
{
    // Each row lists candidate times that must not appear for that decay time.
    const struct { double decayS; std::vector<int> excluded; } cases[] {
        { 0.1, { 640, 1280 } },
        { 0.8, { 1280 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decayS);
        a1::Params p;
        p.decayS = c.decayS;
        // The bound below is max(1500 × decayS, 400) past firstOrder2Ms. That is 400 ms for 0.1 s
        // and 1200 ms for 0.8 s, which is why 1280 is absent in both rows.
        const auto m = sb::buildSceneT (cp::makeCaseDef (p, 1.0));
        for (int t : c.excluded)
            EXPECT_EQ (std::count (m.candidateTimesMs.begin(), m.candidateTimesMs.end(), t), 0) << t;
        for (int t : m.candidateTimesMs)
            EXPECT_LE (t, std::max (1500.0 * c.decayS, 400.0) + m.firstOrder2Ms);
    }
}

TEST (SceneModel, OneCapsuleAddsNoEarlyEnergyFromTheSecond)
{
    a1::Params p;
    // With a mono format, the second capsule's early response must be all zeros in both end
    // responses.
    p.micFormat = "mono";
    const auto m = sb::buildSceneT (cp::makeCaseDef (p, 1.0));
    for (const auto& row : m.earlyResponses)
        for (double v : row[1])
            ASSERT_EQ (v, 0.0);
    // Half the energy of each of the two end responses, summed.
    const auto e0 = cp::bandEnergyEnvelopes (m.earlyResponses[0][0], 0.001, m.originSample, m.tEndMs);
    // The envelopes use 1 ms bins (0.001 s) from the origin sample over tEndMs bins; band 3 is
    // then summed over all bins.
    const auto e1 = cp::bandEnergyEnvelopes (m.earlyResponses[1][0], 0.001, m.originSample, m.tEndMs);
    double expected = 0.0, actual = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t> (m.tEndMs); ++k)
    {
        expected += 0.5 * (e0[3][k] + e1[3][k]);
        actual += m.earlyEnergy[3][k];
    }
    // The 0.25 / 0.5 / 0.25 smoothing keeps the total except a quarter of each end bin.
    const auto last = static_cast<std::size_t> (m.tEndMs - 1);
    // With zeros outside the range, the smoothing moves a quarter of each end bin out of range.
    // For example, a lone 4 in bin 0 becomes 2 in bin 0 and 1 in bin 1, losing 1, which is 0.25 ×
    // 4.
    expected -= 0.25 * 0.5 * (e0[3][0] + e1[3][0] + e0[3][last] + e1[3][last]);
    // The tolerance is relative, 1e-9 of the expected total.
    EXPECT_NEAR (actual, expected, 1e-9 * expected);
}

TEST (SceneModel, DecayMarks)
{
    const auto& m = defaultScene();
    // The same rounding guard as for firstOrder2Ms: the decay marks start at the last reflection,
    // rounded up to a whole millisecond.
    const int start = static_cast<int> (std::ceil (m.geometry.lastReflectionDelayMs - 1e-12));
    // marks[0] echoes the start, then each of the 8 bands adds three entries at 1+3b, 2+3b and
    // 3+3b, read here as m20, m60 and m60o2.
    const auto marks = sb::decayMarks (m, start);
    EXPECT_EQ (marks[0], start);
    for (std::size_t b = 0; b < 8; ++b)
    {
        SCOPED_TRACE (b);
        const int m20 = marks[1 + 3 * b], m60 = marks[2 + 3 * b], m60o2 = marks[3 + 3 * b];
        EXPECT_GT (m20, start);
        EXPECT_LE (m20, start + 300);
        EXPECT_GE (m60, m20);
        EXPECT_LE (m60, m.tEndMs - 1);
        EXPECT_LE (m60o2, m.tEndMs - 1);
        const auto& q = m.diffuseDecay[b];
        // At m60, the band's decay has fallen to at most 1e-6 of its value at the start; the
        // factor 1.0000001 allows for rounding at the threshold.
        EXPECT_LE (q[static_cast<std::size_t> (m60)], 1e-6 * q[static_cast<std::size_t> (start)] * 1.0000001);
    }
    // A start past the end of the envelopes never reads outside them.
    const auto late = sb::decayMarks (m, m.tEndMs + 10);
    // With a start beyond tEndMs, the mark checked here falls back to the start itself instead of
    // reading envelope bins.
    EXPECT_EQ (late[2], m.tEndMs + 10);
}

TEST (SceneModel, ConvolveTruncated)
{
    // The output keeps the first argument's length. In the first case, bin 1 is 1 × 0.5 and bin 3
    // is 2 × 0.5. In the second, the kernel's tail past bin 2 is cut, leaving 3. An empty input
    // gives an empty output.
    EXPECT_EQ (sb::convolveTruncated ({ 1, 0, 2, 0 }, { 1, 0.5 }), (std::vector<double> { 1, 0.5, 2, 1 }));
    EXPECT_EQ (sb::convolveTruncated ({ 0, 0, 3 }, { 1, 1, 1, 1 }), (std::vector<double> { 0, 0, 3 }));
    EXPECT_TRUE (sb::convolveTruncated ({}, { 1 }).empty());
}

// The scene's diffuse field against its definition: the per-frequency lists, their band sums
// and the kernel convolution. The convolution runs per frequency in another order (a one-pole
// recursion over the kernel, then a geometric tail), so it agrees to rounding; every term is
// positive, so the agreement is relative, bin by bin, down to the last bin.
TEST (SceneModel, DiffuseFieldMatchesTheListedFunctions)
{
    struct Row
    {
        const char* name;
        double widthM, depthM, heightM, decayS, lowX;
        const char* surface;
    };
    // The third row's 6 s decay makes tEndMs longer than the energy kernel, which the check below
    // asserts.
    const Row rows[] {
        { "default room", 6.0, 7.0, 3.0, 0.8, 1.0, "timber" },
        { "short decay", 2.0, 2.0, 2.1, 0.1, 1.0, "treated" },
        { "long decay past the kernel", 20.0, 25.0, 10.0, 6.0, 1.5, "masonry" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        a1::Params p;
        p.widthM = row.widthM;
        p.depthM = row.depthM;
        p.heightM = row.heightM;
        p.decayS = row.decayS;
        p.surface = row.surface;
        const auto c = cp::makeCaseDef (p, row.lowX);
        const auto m = sb::buildSceneT (c);
        // The decay function takes its values from the case, so the reference uses the same decay
        // times as the scene.
        const auto decay = [&] (double f) { return decayAt (f, c.params.decayS, c.lowDecayX, c.materialOffset); };
        // The result is indexed by grid frequency first and by millisecond bin second, as the loop
        // below reads it.
        const auto e = sb::diffuseEnvelopes (m.geometry, m.tEndMs, decay);
        double worst = 0.0;
        for (int b = 0; b < cp::kMeasurementBands; ++b)
        {
            // The reference for each measurement band sums the per-frequency envelopes, then
            // convolves the sum with that band's energy kernel.
            const auto d = sb::convolveTruncated (sb::bandSum (e, b, m.tEndMs), cp::bandEnergyKernel (b));
            const auto& actual = m.diffuseDecay[static_cast<std::size_t> (b)];
            ASSERT_EQ (actual.size(), d.size());
            // Bins at or below 1e-280 are skipped, since a relative difference near underflow
            // carries no meaning.
            for (std::size_t k = 0; k < d.size(); ++k)
                if (d[k] > 1e-280)
                    worst = std::max (worst, std::abs (actual[k] - d[k]) / d[k]);
        }
        EXPECT_LT (worst, 1e-12);
        ::testing::Test::RecordProperty (std::string ("worst relative difference, ") + row.name, [&] { char t[32]; std::snprintf (t, sizeof (t), "%.3g", worst); return std::string (t); }());
        if (row.decayS > 2.0)
        {
            EXPECT_GT (m.tEndMs, cp::kBandEnergyKernelBins); // the geometric tail is exercised
        }
        // The analysis energies add the same terms in the same order as the definition.
        for (int b = 0; b < cp::kAnalysisBands; ++b)
        {
            // Frequencies form the outer loop and bins the inner loop, the same order of additions
            // as the scene; floating-point addition is not associative, so another order would
            // break the bitwise match.
            std::vector<double> expected (static_cast<std::size_t> (m.tEndMs), 0.0);
            for (std::size_t j = 0; j < e.size(); ++j)
            {
                // Frequencies with zero weight for band b are skipped entirely, so they add no
                // terms.
                const double w = cp::analysisBandWeight (b, sb::frequencyGrid().hz[j]);
                if (w > 0.0)
                    for (std::size_t k = 0; k < expected.size(); ++k)
                        expected[k] += w * w * e[j][k];
            }
            EXPECT_TRUE (sameBits (expected, m.diffuseEnergy[static_cast<std::size_t> (b)])) << "band " << b;
        }
    }
}

// The field is made in blocks of bins, on demand: where it stops, and how far the search has
// read, must not change a single bin (the tail-end search stops early, the scene keeps a prefix).
TEST (SceneModel, DiffuseFieldBinsDoNotDependOnWhereItStops)
{
    // A large hall with a 3 s decay gives long envelopes that span many blocks.
    a1::Params p;
    p.widthM = 20.0;
    p.depthM = 25.0;
    p.heightM = 10.0;
    p.decayS = 3.0;
    const auto c = cp::makeCaseDef (p, 1.0);
    const auto g = sb::makeSceneGeometry (c.params);
    std::vector<double> decayS;
    // One decay time is computed for each grid frequency, in grid order.
    for (double f : sb::frequencyGrid().hz)
        decayS.push_back (decayAt (f, c.params.decayS, c.lowDecayX, c.materialOffset));
    // Every third frequency dies away within the first blocks (its terms end at 1e-300).
    std::vector<double> someShort = decayS;
    // A 0.004 s decay on every third frequency makes those terms die out within the first blocks
    // while the rest keep going.
    for (std::size_t j = 0; j < someShort.size(); j += 3)
        someShort[j] = 0.004;
    // 4100 is longer than every tested length, including 4096, so each tested length is a strict
    // prefix of the whole field.
    const int longest = 4100;
    // Lengths inside the first block, across the end of the energy kernels, at and off block edges.
    for (const auto* times : { &decayS, &someShort })
        for (const int bins : { 7, cp::kBandEnergyKernelBins - 1, cp::kBandEnergyKernelBins, cp::kBandEnergyKernelBins + 17, 4096 })
    {
        // Each combination of decay list and length is traced in the failure output.
        SCOPED_TRACE (std::to_string (bins) + (times == &decayS ? " bins" : " bins, some short decays"));
        const auto whole = sb::diffuseBandEnvelopes (g, longest, *times);
        sb::DiffuseFieldStream stream (g, *times, longest);
        // A single bin read before take must already equal the whole field's value; for bins = 7
        // this is band 5, bin 3.
        EXPECT_EQ (stream.decayAt (5, bins / 2), whole.decay[5][(std::size_t) bins / 2]);
        // Built directly for just bins bins, unlike the stream, which was sized for longest.
        const auto part = sb::diffuseBandEnvelopes (g, bins, *times);
        const auto taken = stream.take (bins);
        for (std::size_t b = 0; b < part.decay.size(); ++b)
        {
            // The first bins entries of the long field, against which the short field and the
            // streamed field must match bitwise.
            const std::vector<double> prefix (whole.decay[b].begin(), whole.decay[b].begin() + bins);
            EXPECT_TRUE (sameBits (part.decay[b], prefix)) << "measurement band " << b;
            EXPECT_TRUE (sameBits (taken.decay[b], prefix)) << "measurement band " << b;
        }
        for (std::size_t b = 0; b < part.energy.size(); ++b)
        {
            const std::vector<double> prefix (whole.energy[b].begin(), whole.energy[b].begin() + bins);
            EXPECT_TRUE (sameBits (part.energy[b], prefix)) << "analysis band " << b;
            EXPECT_TRUE (sameBits (taken.energy[b], prefix)) << "analysis band " << b;
        }
    }
    // A stream sized for 100 bins holds bins 0 to 99, so bin 100 must throw std::out_of_range.
    sb::DiffuseFieldStream stream (g, decayS, 100);
    EXPECT_THROW (stream.decayAt (0, 100), std::out_of_range);
}

// With design threads the tail-end search runs beside the early responses, whose band energies
// start before the search has found how many frames are read: the scene must not change.
TEST (SceneModel, SpreadOverDesignThreadsTheSceneIsTheSame)
{
    const test::RoomSize rooms[] { { 6.0, 7.0, 3.0, 0.8 }, { 20.0, 25.0, 10.0, 8.0, "masonry", 2.0 },
                                   { 2.0, 2.0, 2.1, 0.1, "treated" } };
    for (const auto& r : rooms)
    {
        const auto c = r.caseDef();
        // The reference scene is built before ScopedDesignThreads is created, outside the threaded
        // scope.
        const auto one = sb::buildSceneT (c);
        for (const int threads : { 2, 8 })
        {
            SCOPED_TRACE (std::to_string (r.widthM) + " m wide, " + std::to_string (threads) + " threads");
            // The object lives for this loop iteration, so the build on the next line runs inside
            // its scope with the given thread count.
            const ScopedDesignThreads spread (threads);
            EXPECT_TRUE (sameScene (sb::buildSceneT (c), one));
        }
    }
}

TEST (SceneModel, SameCaseSameSceneBitForBit)
{
    // A fresh build must match the cached static scene bit for bit.
    const auto first = sb::buildSceneT (defaultCase());
    EXPECT_TRUE (sameScene (first, defaultScene()));

    // Two design threads at once (shared tables are built once and then only read).
    a1::Params p;
    p.surface = "masonry";
    p.decayS = 1.7;
    p.predelayMs = 12.5;
    const auto c = cp::makeCaseDef (p, 1.4);
    sb::SceneModel a, b;
    // Each thread writes only its own scene, and both are joined before comparing, so the
    // comparison reads finished results.
    std::thread ta ([&] { a = sb::buildSceneT (c); });
    std::thread tb ([&] { b = sb::buildSceneT (c); });
    ta.join();
    tb.join();
    EXPECT_TRUE (sameScene (a, b));
    // A 12.5 ms predelay gives 1 + 48 × 12.5 = 601.
    EXPECT_EQ (a.originSample, 601);
}

TEST (SceneModel, BadInputIsACleanError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        void (*edit) (a1::Params&);
    };
    // The edits must be plain function pointers, so the lambdas cannot capture; they read NaN and
    // infinity from these statics instead.
    static double sNan, sInf;
    sNan = nan;
    sInf = inf;
    const Case cases[] {
        { "zero width", [] (a1::Params& p) { p.widthM = 0.0; } },
        { "negative depth", [] (a1::Params& p) { p.depthM = -7.0; } },
        { "NaN height", [] (a1::Params& p) { p.heightM = sNan; } },
        { "infinite width", [] (a1::Params& p) { p.widthM = sInf; } },
        { "huge room", [] (a1::Params& p) { p.widthM = p.depthM = p.heightM = 1e9; } },
        { "zero decay", [] (a1::Params& p) { p.decayS = 0.0; } },
        { "negative decay", [] (a1::Params& p) { p.decayS = -1.0; } },
        { "NaN decay", [] (a1::Params& p) { p.decayS = sNan; } },
        { "huge decay", [] (a1::Params& p) { p.decayS = 1e12; } },
        { "negative predelay", [] (a1::Params& p) { p.predelayMs = -10.0; } },
        { "NaN predelay", [] (a1::Params& p) { p.predelayMs = sNan; } },
        { "huge predelay", [] (a1::Params& p) { p.predelayMs = 1e12; } },
        { "listener outside the room", [] (a1::Params& p) { p.listenerX = 1.5; } },
        { "source below the floor", [] (a1::Params& p) { p.sourceZ = -0.2; } },
        { "NaN source position", [] (a1::Params& p) { p.sourceY = sNan; } },
        { "NaN diffusion", [] (a1::Params& p) { p.diffusionPct = sNan; } },
        { "infinite source width", [] (a1::Params& p) { p.sourceWidthM = sInf; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        a1::Params p;
        c.edit (p);
        (void) sb::makeSceneGeometry (p); // never crashes
        // Each edit is applied alone to the default parameters, and the full build must throw
        // std::runtime_error.
        EXPECT_THROW ((void) sb::buildSceneT (cp::makeCaseDef (p, 1.0)), std::runtime_error);
    }
}

TEST (SceneModel, OddButValidRoomsEitherBuildOrFailCleanly)
{
    struct Case
    {
        const char* name;
        void (*edit) (a1::Params&);
    };
    const Case cases[] {
        { "tiny room", [] (a1::Params& p) { p.widthM = p.depthM = 0.5; p.heightM = 0.4; } },
        { "needle room", [] (a1::Params& p) { p.widthM = 0.05; p.depthM = 25.0; } },
        { "huge source width", [] (a1::Params& p) { p.sourceWidthM = 1e6; } },
        { "negative source width", [] (a1::Params& p) { p.sourceWidthM = -3.0; } },
        { "large hall, long decay", [] (a1::Params& p) { p.widthM = 20; p.depthM = 25; p.heightM = 10; p.decayS = 8.0; } },
        { "source on the listener", [] (a1::Params& p) { p.sourceX = p.listenerX; p.sourceY = p.listenerY; p.sourceZ = p.listenerZ; p.sourceWidthM = 0.0; } },
        { "unknown names", [] (a1::Params& p) { p.surface = "?"; p.mic = ""; p.distanceLaw = "x"; p.micFormat = "5.1"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        a1::Params p;
        c.edit (p);
        // Either outcome passes: a build with a positive length and finite decay values, or a
        // runtime_error. Any other exception fails the test.
        try
        {
            const auto m = sb::buildSceneT (cp::makeCaseDef (p, 1.0));
            EXPECT_GT (m.tEndMs, 0);
            for (const auto& v : m.diffuseDecay)
                for (double x : v)
                    ASSERT_TRUE (std::isfinite (x));
        }
        catch (const std::runtime_error&)
        {
        }
    }
}

TEST (SceneModel, BadDecayFunctionIsACleanError)
{
    const a1::Params p;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double value : { nan, 0.0, -1.0, 1e300 })
    {
        SCOPED_TRACE (value);
        // A decay function that returns the same invalid or huge value at every frequency must
        // make the build throw.
        EXPECT_THROW ((void) sb::buildSceneTE (p, [value] (double) { return value; }), std::runtime_error);
    }
}
} // namespace
