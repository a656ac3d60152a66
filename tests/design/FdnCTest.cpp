/*
 * Tests FDN delay choice and the building of FdnC. chooseFdnDelays is checked on two example rooms
 * for mean free path, decay bucket, delay scale and sixteen pairwise co-prime delays.
 * nearestCoprimeDelay is checked row by row for its tie, rejection and failure rules. buildFdnC is
 * checked for permutation, signs, output gains, line buffers, loss gains and sections in unit and
 * fitted modes. It must also fail with set messages and leave the network as it was.
 */
#include "design/FdnC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>

using namespace qv::rvb::room::design;

namespace
{
// The delays of the first example room below, with kPlanFdnSeed; the baseline network of the FdnC
// tests.
cp::DesignC sixteenLines()
{
    cp::DesignC d;
    d.delays = { 491, 528, 569, 611, 659, 709, 763, 821, 883, 947, 1021, 1097, 1181, 1273, 1369, 1475 };
    d.seed = cp::kPlanFdnSeed;
    return d;
}
} // namespace

TEST (FdnDelays, ExampleRoomsGetTheirCoprimeDelays)
{
    struct Row
    {
        const char* name;
        double fs, decayS, meanFreePathS, bucketS, scaleS;
        std::vector<int> delays;
    };
    const Row rows[] {
        { "6x5x3 m, 1.5 s, 48 kHz", 48000.0, 1.5, 0.008330, 2.0, 0.018604,
          { 491, 528, 569, 611, 659, 709, 763, 821, 883, 947, 1021, 1097, 1181, 1273, 1369, 1475 } },
        { "6x5x3 m, 0.4 s, 44.1 kHz", 44100.0, 0.4, 0.008330, 0.5, 0.008330,
          { 202, 217, 233, 251, 271, 291, 313, 337, 361, 391, 421, 451, 487, 523, 563, 607 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The room is named and given as 6 x 5 x 3 m.
        const auto c = chooseFdnDelays (row.fs, { "scene", 6.0, 5.0, 3.0 }, row.decayS, 0.15);
        EXPECT_NEAR (c.meanFreePathS, row.meanFreePathS, 5e-7);
        EXPECT_EQ (c.decayBucketS, row.bucketS);
        EXPECT_NEAR (c.delayScaleS, row.scaleS, 5e-7);
        EXPECT_EQ (c.delays, row.delays);
        // Every pair of delays must have gcd 1.
        for (size_t i = 0; i < c.delays.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                EXPECT_EQ (std::gcd (c.delays[i], c.delays[j]), 1);
    }
}

TEST (FdnDelays, TargetsFillTheBucket)
{
    double sum = 0.0;
    for (int i = 0; i < kFdnLines; ++i)
        sum += fdnTargetFactor (i);
    // Pins the mean of the per-line target factors.
    EXPECT_NEAR (sum / kFdnLines, 1.0078537738, 1e-10);

    // A big room: the bucket's targets sum to 0.15 s per second of bucket.
    const auto c = chooseFdnDelays (48000.0, { "scene", 1.0, 1.0, 1.0 }, 1.5, 0.15);
    // A 1.5 s decay falls in the 2 s bucket, as the first example room shows, so the targets sum
    // to 0.15 x 2 = 0.3 s, i.e. 14400 samples at 48 kHz, within 64.
    EXPECT_EQ (c.delayScaleS, c.bucketScaleS);
    EXPECT_NEAR (std::accumulate (c.delays.begin(), c.delays.end(), 0.0), 0.3 * 48000.0, 64.0);
}

TEST (FdnDelays, CandidatesAreTakenByDistanceThenSize)
{
    // Each row: target, delays already chosen, expected delay.
    struct Row { const char* name; double target; std::vector<int> chosen; int delay; };
    // 1473.4: 1473 = 3 x 491 and 1474 and 1472 are even against 528, so 1475 is the nearest left;
    // 611 taken leaves a tie of 610 and 612, and the smaller wins; 0 means no delay was found.
    const Row rows[] {
        { "tie takes the smaller", 100.5, {}, 100 },
        { "nearest", 100.4, {}, 100 },
        { "shared factors rejected", 1473.4, { 491, 528, 569, 611, 659, 709, 763, 821, 883, 947, 1021, 1097, 1181, 1273, 1369 }, 1475 },
        { "equal delay rejected", 611.0, { 611 }, 610 },
        { "nothing below 2", 1.0, {}, 2 },
        { "none co-prime", 3.0, { 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67 }, 0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (nearestCoprimeDelay (row.target, row.chosen), row.delay);
    }
}

TEST (FdnC, PermutationOutputsAndSignsFollowTheirRules)
{
    FdnC f;
    buildFdnC (f, sixteenLines(), true);
    // Expected permutation: entry i is 5 i mod 16, e.g. i = 4 gives 20 mod 16 = 4.
    const int perm[] { 0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11 };
    const float seed19[] { 1, 1, 1, 1, 1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, -1 };
    for (int i = 0; i < kFdnLines; ++i)
    {
        SCOPED_TRACE (i);
        const auto li = (size_t) i;
        EXPECT_EQ (f.perm[li], perm[i]);
        EXPECT_EQ (f.sign[li], seed19[i]);
        EXPECT_EQ (f.len[li], sixteenLines().delays[li]);
        EXPECT_EQ ((int) f.lines[li].size(), f.len[li]);
        EXPECT_EQ (f.pos[li], 0);
    }
    struct Row { int line; float left, right; };
    // A sample of lines with their expected left and right output gains, each +-0.25.
    const Row rows[] { { 0, 0.25f, 0.25f }, { 1, -0.25f, 0.25f }, { 2, 0.25f, -0.25f }, { 3, -0.25f, -0.25f },
                       { 8, 0.25f, -0.25f }, { 9, -0.25f, -0.25f }, { 10, 0.25f, 0.25f }, { 11, -0.25f, 0.25f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.line);
        EXPECT_EQ (f.outL[(size_t) row.line], row.left);
        EXPECT_EQ (f.outR[(size_t) row.line], row.right);
    }

    auto other = sixteenLines();
    // Rebuilding the same FdnC with another seed must replace the sign pattern, not keep the
    // earlier one.
    other.seed = cp::kDefaultFdnSeed;
    buildFdnC (f, other, true);
    for (int i = 0; i < kFdnLines; ++i)
    {
        const bool positive = i == 3 || i == 5 || i == 11 || i == 13 || i == 14;
        EXPECT_EQ (f.sign[(size_t) i], positive ? 1.0f : -1.0f) << "line " << i;
    }
}

TEST (FdnC, UnitModeAndMissingFitsAreLossless)
{
    auto withFits = sixteenLines();
    // With hfChoice 2 and fits on every line, the full build uses three sections; unit mode and a
    // network without fits use none.
    withFits.hfChoice = 2;
    withFits.lineFits.resize (16);
    for (auto& fit : withFits.lineFits)
    {
        fit.baseDb = 0.7;
        fit.shelfCount = 2;
        fit.lowShelf = { std::log (200.0), 0.5 };
        fit.highShelves[0] = { std::log (4000.0), 2.0 };
        fit.highShelves[1] = { std::log (9000.0), 1.0 };
    }
    struct Row { const char* name; cp::DesignC d; bool unit; int sections; };
    const Row rows[] { { "unit", withFits, true, 0 }, { "no fits", sixteenLines(), false, 0 }, { "full", withFits, false, 3 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FdnC f;
        buildFdnC (f, row.d, row.unit);
        EXPECT_EQ (f.sectionCount, row.sections);
        // Scale is 0.25 in every mode.
        EXPECT_EQ (f.scale, 0.25f);
        for (int i = 0; i < kFdnLines; ++i)
        {
            const auto li = (size_t) i;
            // With no sections the line gain is 1; otherwise it is baseDb 0.7 as a loss, 10^(-0.7
            // / 20), about 0.923.
            if (row.sections == 0)
                EXPECT_EQ (f.gain[li], 1.0f);
            else
                EXPECT_FLOAT_EQ (f.gain[li], (float) std::pow (10.0, -0.7 / 20.0));
            // Unused sections must have c0 1 and c1 + c2 + c3 equal to 0.
            for (int s = row.sections; s < kFdnMaxSections; ++s)
            {
                EXPECT_EQ (f.c0[(size_t) s][li], 1.0f);
                EXPECT_EQ (f.c1[(size_t) s][li] + f.c2[(size_t) s][li] + f.c3[(size_t) s][li], 0.0f);
            }
        }
    }
}

TEST (FdnC, SectionsRealiseTheShelvesInStateSpaceForm)
{
    auto d = sixteenLines();
    d.hfChoice = 1;
    d.lineFits.resize (16);
    d.lineFits[4].lowShelf = { std::log (300.0), 2.0 };   // 4 dB low cut
    d.lineFits[4].highShelves[0] = { std::log (5000.0), 3.0 }; // 9 dB high cut
    FdnC f;
    buildFdnC (f, d, false);
    ASSERT_EQ (f.sectionCount, 2);
    // DC and Nyquist gains of each section: c0 + c1 c2 / (1 - c3) and c0 - c1 c2 / (1 + c3).
    auto gainAt = [&] (int s, double zInv)
    {
        // Evaluates the section at z^-1 = 1 (DC) and z^-1 = -1 (Nyquist).
        const double c0 = f.c0[(size_t) s][4], c1 = f.c1[(size_t) s][4], c2 = f.c2[(size_t) s][4], c3 = f.c3[(size_t) s][4];
        return c0 + c1 * c2 * zInv / (1.0 - c3 * zInv);
    };
    // The high shelf lands in section 0 (unity at DC, -9 dB at Nyquist) and the low shelf in
    // section 1 (-4 dB at DC, unity at Nyquist).
    EXPECT_NEAR (gainAt (0, 1.0), 1.0, 1e-5);
    EXPECT_NEAR (gainAt (0, -1.0), std::pow (10.0, -9.0 / 20.0), 1e-5);
    EXPECT_NEAR (gainAt (1, 1.0), std::pow (10.0, -4.0 / 20.0), 1e-5);
    EXPECT_NEAR (gainAt (1, -1.0), 1.0, 1e-5);
}

TEST (FdnC, BadConfigurationsFailWithTheirMessages)
{
    FdnC f;
    buildFdnC (f, sixteenLines(), true);
    // A copy to show that every failed build below leaves f as it was.
    const FdnC before = f;

    auto fifteen = sixteenLines();
    // Fifteen delays trip the line-count check.
    fifteen.delays.pop_back();
    try
    {
        buildFdnC (f, fifteen, true);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "FdnC: N must be 16");
    }
    EXPECT_EQ (f.len, before.len);
    EXPECT_EQ (f.lines[0].size(), before.lines[0].size());

    struct Bad { const char* name; cp::DesignC d; const char* message; };
    auto withoutFits = sixteenLines();
    withoutFits.lineFits.resize (15);
    auto tooManySections = sixteenLines();
    tooManySections.lineFits.resize (16);
    // hfChoice 4 asks for more sections than the fits allow and gets the same message as fifteen
    // fits.
    tooManySections.hfChoice = 4;
    auto emptyLine = sixteenLines();
    emptyLine.delays[7] = 0;
    const Bad bad[] {
        { "fifteen fits", withoutFits, "FdnC: line fits do not match the network" },
        { "five sections", tooManySections, "FdnC: line fits do not match the network" },
        { "empty line", emptyLine, "FdnC: delays must be at least 1 sample" },
    };
    for (const auto& row : bad)
    {
        SCOPED_TRACE (row.name);
        try
        {
            buildFdnC (f, row.d, false);
            FAIL() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), row.message);
        }
        EXPECT_EQ (f.len, before.len);
    }

    // Injection gain lists of zero, one and two entries are all refused with the same message.
    for (std::vector<double> gains : { std::vector<double> {}, std::vector<double> { 0.5 }, std::vector<double> { 1.0, 1.0 } })
    {
        auto d = sixteenLines();
        d.injectionGains = gains;
        try
        {
            buildFdnC (f, d, true);
            FAIL() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "FdnC: only the head injection is supported");
        }
    }
}
