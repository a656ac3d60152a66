/*
 * Tests the line-fit design routines: fit frequencies, damping shelves and their cascade
 * attenuation, the refinement of shelf parameters, and the searches over shelf counts in fitLine
 * and LineFitter. Targets come from analytic decay curves sampled at each fit frequency, and the
 * expected loss of a line is 60 * delay / (fs * decay) dB, a 60 dB fall over the decay time.
 * Several tests compare results bit for bit, so any change to the order of work or to tie-breaking
 * in the fitter shows up here. ReferenceSearch builds the start sets of each shelf-count search
 * and refines every start, giving the fits a LineFitter must reproduce exactly.
 */
#include "design/LineFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace qv::rvb::room::design::att;

namespace
{
// Index i of the result is the curve at fitFrequency (i, fs); points above Nyquist are filled too,
// and the fitter decides whether to use them.
std::array<double, kFitPointCount> decaysFrom (double fs, double (*curve) (double))
{
    std::array<double, kFitPointCount> t {};
    for (int i = 0; i < kFitPointCount; ++i)
        t[(size_t) i] = curve (fitFrequency (i, fs));
    return t;
}

// A room-like decay: 1.2 s up to 1 kHz, falling to about 0.35 s at 16 kHz.
double fallingDecay (double hz)
{
    // The two branches meet at 1 kHz because the power term is zero there; at 2 kHz the term is 1,
    // giving 1.2 / 1.25 = 0.96 s.
    return hz <= 1000.0 ? 1.2 : 1.2 / (1.0 + 0.25 * std::pow (hz / 1000.0 - 1.0, 1.1));
}
} // namespace

TEST (LineFit, FitFrequenciesRunInThirdOctavesAndEndBelowNyquist)
{
    struct Row { int i; double fs; double hz; };
    // Points step by thirds of an octave around index 10 at 1 kHz: index 0 is 1000 / 2^(10/3) =
    // 99.21 Hz, 19 is 8 kHz and 22 is 16 kHz. The last point, 23, is 20 kHz capped at 0.45 fs:
    // 19845 Hz at 44.1 kHz and 14400 Hz at 32 kHz.
    const Row rows[] {
        { 0, 48000.0, 99.21256574801247 }, { 10, 48000.0, 1000.0 }, { 19, 48000.0, 8000.0 },
        { 22, 48000.0, 16000.0 }, { 23, 48000.0, 20000.0 }, { 23, 44100.0, 19845.0 }, { 23, 32000.0, 14400.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "i " << row.i << " fs " << row.fs);
        // The tolerance is relative, so high and low frequencies are checked alike.
        EXPECT_NEAR (fitFrequency (row.i, row.fs), row.hz, 1e-9 * row.hz);
    }
}

TEST (LineFit, ShelvesPassUnityAtOneEndAndTheirGainAtTheOther)
{
    const double fs = 48000.0;
    for (bool low : { false, true })
    {
        SCOPED_TRACE (low ? "low shelf" : "high shelf");
        // The shelf gain g is the square root of the cut in dB, so sqrt (12) asks for 12 dB; the
        // same convention is used in the tests below.
        const ShelfPair pair { std::log (2000.0), std::sqrt (12.0) }; // a 12 dB cut
        const DampingShelf s = designDampingShelf (pair, low, fs);
        const DampingShelf one[] { s };
        // The last argument is 1.0 for DC and -1.0 for Nyquist; the two ends must come out at 0 dB
        // and the full cut, the other way round for the low shelf.
        const double dcDb = cascadeAttenuationDb (one, 0.0, 1.0);
        const double nyquistDb = cascadeAttenuationDb (one, 0.0, -1.0);
        EXPECT_NEAR (low ? nyquistDb : dcDb, 0.0, 1e-9);
        EXPECT_NEAR (low ? dcDb : nyquistDb, 12.0, 1e-9);
    }
}

TEST (LineFit, AtTheShelfFrequencyTheCutIsTheMeanPower)
{
    const double fs = 48000.0;
    for (double cutDb : { 3.0, 10.0, 40.0 })
    {
        SCOPED_TRACE (cutDb);
        LineFit fit;
        fit.baseDb = 0.5;
        fit.shelfCount = 1;
        fit.highShelves[0] = { std::log (3000.0), std::sqrt (cutDb) };
        const double gain = std::pow (10.0, -cutDb / 20.0);
        // At the shelf frequency the power gain is the mean of unity and the cut: for 3 dB, gain
        // squared is about 0.501, the mean 0.7506, giving 1.246 dB on top of the 0.5 dB base.
        EXPECT_NEAR (lineFitDb (fit, 3000.0, fs), 0.5 - 10.0 * std::log10 ((1.0 + gain * gain) / 2.0), 1e-9);
    }
}

TEST (LineFit, FlatTargetFitsWithoutShelvesAtTheBroadbandLoss)
{
    struct Row { double fs; int delay; double decayS; int shelves; };
    // Row 1: 60 * 611 / (48000 * 1.5) = 0.509 dB per pass of the line.
    const Row rows[] { { 48000.0, 611, 1.5, 1 }, { 48000.0, 1475, 1.5, 2 }, { 44100.0, 300, 0.4, 3 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "fs " << row.fs << " K " << row.shelves);
        std::array<double, kFitPointCount> targets;
        targets.fill (row.decayS);
        const LineFit fit = fitLine (row.fs, row.delay, targets, row.decayS, row.shelves);
        const double base = 60.0 * row.delay / (row.fs * row.decayS);
        EXPECT_DOUBLE_EQ (fit.baseDb, base);
        EXPECT_EQ (fit.shelfCount, row.shelves);
        // g squared is the cut in dB, so each shelf must stay below a micro-decibel and the
        // response stays flat at the base.
        EXPECT_LT (fit.lowShelf.g * fit.lowShelf.g, 1e-6);
        for (int s = 0; s < row.shelves; ++s)
            EXPECT_LT (fit.highShelves[(size_t) s].g * fit.highShelves[(size_t) s].g, 1e-6);
        for (int i = 0; i < kFitPointCount; ++i)
            EXPECT_NEAR (lineFitDb (fit, fitFrequency (i, row.fs), row.fs), base, 1e-6 * base);
    }
}

TEST (LineFit, FallingDecayIsMatchedWithinAFewPercent)
{
    const double fs = 48000.0;
    const auto targets = decaysFrom (fs, fallingDecay);
    double previousCost = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= 3; ++k)
    {
        SCOPED_TRACE (k);
        const LineFit fit = fitLine (fs, 900, targets, 1.2, k);
        EXPECT_GT (fit.iterations, 0);
        // Each extra shelf may only lower the cost, apart from a 1e-7 relative slack for rounding.
        EXPECT_LE (fit.cost, previousCost * 1.0000001);
        previousCost = fit.cost;
        for (int i = 0; i < kFitPointCount; ++i)
        {
            // At 1.2 s this is 60 * 900 / (48000 * 1.2) = 0.9375 dB; one shelf must land within 12
            // %, two or three within 8 %.
            const double want = 60.0 * 900 / (fs * targets[(size_t) i]);
            EXPECT_NEAR (lineFitDb (fit, fitFrequency (i, fs), fs), want, (k == 1 ? 0.12 : 0.08) * want) << "point " << i;
        }
    }
}

TEST (LineFit, SameInputGivesTheSameFit)
{
    const auto targets = decaysFrom (44100.0, fallingDecay);
    const LineFit a = fitLine (44100.0, 777, targets, 1.2, 2);
    const LineFit b = fitLine (44100.0, 777, targets, 1.2, 2);
    // Exact equality: the fit must not depend on anything but its inputs.
    EXPECT_EQ (a.cost, b.cost);
    EXPECT_EQ (a.iterations, b.iterations);
    EXPECT_EQ (a.highShelves[1].logHz, b.highShelves[1].logHz);
}

TEST (LineFit, FitterGivesTheSameFitsInAnyOrder)
{
    const auto targets = decaysFrom (48000.0, fallingDecay);
    LineFitter upward (48000.0, 650, targets, 1.2);
    LineFitter downward (48000.0, 650, targets, 1.2);
    // Fitting three shelves first and then fewer must give the same fits as fitting upward or with
    // a fresh fitLine, so whatever the fitter keeps between calls must not depend on call order.
    const LineFit three = downward.fit (3);
    for (int k = 1; k <= 3; ++k)
    {
        SCOPED_TRACE (k);
        const LineFit a = upward.fit (k);
        const LineFit b = k == 3 ? three : downward.fit (k);
        const LineFit c = fitLine (48000.0, 650, targets, 1.2, k);
        EXPECT_EQ (a.cost, c.cost);
        EXPECT_EQ (b.cost, c.cost);
        EXPECT_EQ (a.highShelves[(size_t) (k - 1)].logHz, c.highShelves[(size_t) (k - 1)].logHz);
    }
}

TEST (LineFit, SingularSystemsOnlyRaiseTheDamping)
{
    std::vector<double> zero (9, 0.0);
    std::vector<double> rhs { 1.0, 2.0, 3.0 };
    // An all-zero matrix has no pivot, so the solver must report failure.
    EXPECT_FALSE (solveGaussJordan (zero, rhs, 3));

    // Row-major [[0, 2], [1, 0]]: the zero first pivot forces a swap; 2y = 4 and x = 3 give the
    // solution, written back into v.
    std::vector<double> m { 0.0, 2.0, 1.0, 0.0 };
    std::vector<double> v { 4.0, 3.0 };
    ASSERT_TRUE (solveGaussJordan (m, v, 2)); // needs the row swap
    EXPECT_DOUBLE_EQ (v[0], 3.0);
    EXPECT_DOUBLE_EQ (v[1], 2.0);

    // Targets that make every residual undefined: the normal matrix is never solvable.
    std::array<double, kFitPointCount> targets;
    targets.fill (std::numeric_limits<double>::infinity());
    LineFit fit;
    // With infinite targets fitLine must still return, with no refinement step counted.
    EXPECT_NO_THROW (fit = fitLine (48000.0, 500, targets, 1.0, 2));
    EXPECT_EQ (fit.iterations, 0);
}

TEST (LineFit, RefinementKeepsParametersInsideTheirBounds)
{
    const double fs = 32000.0;
    const auto problem = makeLineFitProblem (fs, 800, decaysFrom (fs, fallingDecay), 1.2);
    // Layout is low shelf log Hz, low g, then log Hz and g per high shelf; the first three entries
    // start outside their bounds, and the refinement must bring every entry back inside.
    std::vector<double> x { 1.0, -3.0, 20.0, 50.0 };
    double cost = 0.0;
    refineLineFit (problem, x, 400, cost);
    EXPECT_GE (x[0], std::log (100.0));
    EXPECT_GE (x[1], 0.0);
    EXPECT_LE (x[2], std::log (0.45 * fs) + 1e-12);
    EXPECT_LE (x[3], kMaxShelfG);
    EXPECT_TRUE (std::isfinite (cost));
}

// Below 32 kHz the highest fit frequencies lie above Nyquist, where cos(2 pi f / fs) is that of an
// alias inside the band, with another target: such points are left out, and the bisection that
// seeds each start uses the highest point left instead of 8 kHz.
TEST (LineFit, FitPointsAboveNyquistAreLeftOut)
{
    struct Row { double fs; int lastUsed; int bisectionPoint; };
    const Row rows[] { { 8000.0, 16, 16 }, { 11025.0, 17, 17 }, { 16000.0, 19, 19 }, { 22050.0, 20, 19 },
                       { 24000.0, 20, 19 }, { 28000.0, 21, 19 }, { 32000.0, 22, 19 }, { 48000.0, 22, 19 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        const auto problem = makeLineFitProblem (row.fs, 400, decaysFrom (row.fs, fallingDecay), 1.2);
        for (int i = 0; i < kFitPointCount; ++i)
            EXPECT_EQ (problem.used[(size_t) i], i <= row.lastUsed || i == kFitPointCount - 1) << "point " << i;
        EXPECT_EQ (problem.bisectionPoint, row.bisectionPoint);
    }
}

TEST (LineFit, FallingDecayIsMatchedBelowNyquistAtLowRates)
{
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        SCOPED_TRACE (fs);
        const auto targets = decaysFrom (fs, fallingDecay);
        const LineFit fit = fitLine (fs, 200, targets, 1.2, 2);
        for (int i = 0; i < kFitPointCount; ++i)
        {
            // Points the fitter leaves out are skipped, since their targets are not what the line
            // sees.
            if (! fitPointUsed (i, fs))
                continue;
            const double want = 60.0 * 200 / (fs * targets[(size_t) i]);
            EXPECT_NEAR (lineFitDb (fit, fitFrequency (i, fs), fs), want, 0.08 * want) << "point " << i;
        }
    }
}

namespace
{
// The shelf-count searches as defined, every start refined, the first of equal costs kept; counts
// the starts that clamp into the bounds to the bits of an earlier start of the same search.
struct ReferenceSearch
{
    LineFitProblem p;
    // Shelf start frequencies up to 0.45 fs: at 44.1 kHz these are the seven from 1 kHz to 16 kHz.
    std::vector<double> candidates;
    int duplicates = 0;

    struct Best
    {
        std::vector<double> x;
        double cost = 0.0;
        int steps = 0;
    };

    ReferenceSearch (double fs, double delay, const std::array<double, kFitPointCount>& targets, double maxDecay)
        : p (makeLineFitProblem (fs, delay, targets, maxDecay))
    {
        for (double hz : { 1000.0, 2000.0, 4000.0, 6000.0, 8000.0, 12000.0, 16000.0, 24000.0, 40000.0, 60000.0 })
            if (hz <= 0.45 * fs)
                candidates.push_back (hz);
    }

    // The same bounds the refinement test checks: even entries are log Hz between 100 Hz and 0.45
    // fs, odd entries are g between 0 and kMaxShelfG.
    std::vector<double> clamped (std::vector<double> x) const
    {
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = k % 2 == 0 ? std::clamp (x[k], std::log (100.0), std::log (0.45 * p.fs)) : std::clamp (x[k], 0.0, kMaxShelfG);
        return x;
    }

    Best run (const std::vector<std::vector<double>>& starts)
    {
        Best best;
        bool valid = false;
        for (std::size_t s = 0; s < starts.size(); ++s)
        {
            // A duplicate is only counted here; the start is still refined below, unlike in the
            // fitter.
            for (std::size_t e = 0; e < s; ++e)
                if (clamped (starts[e]) == clamped (starts[s]))
                {
                    ++duplicates;
                    break;
                }
            auto x = starts[s];
            double cost = 0.0;
            const int steps = refineLineFit (p, x, 400, cost);
            // Strict less-than keeps the earliest of equal costs, the tie rule the fitter must
            // share.
            if (! valid || cost < best.cost)
            {
                best = { x, cost, steps };
                valid = true;
            }
        }
        return best;
    }

    std::vector<double> bisected (std::vector<double> x) const
    {
        // The last entry is the cut of the newest shelf; it is replaced by the value bisectLastCut
        // finds for the rest of the start.
        x.back() = bisectLastCut (p, x);
        return x;
    }

    std::array<Best, 3> all()
    {
        const double low = std::log (200.0);
        std::vector<std::vector<double>> one, two, three;
        for (double hz : candidates)
            one.push_back (bisected ({ low, 0.1, std::log (hz), 0.0 }));
        const Best k1 = run (one);
        for (double m : { 0.25, 0.5, 2.0, 4.0 })
            two.push_back ({ k1.x[0], k1.x[1], k1.x[2], k1.x[3], std::log (std::exp (k1.x[2]) * m), 0.5 });
        for (double f1 : candidates)
            for (double f2 : candidates)
                if (f2 > 1.9 * f1)
                    two.push_back (bisected ({ low, 0.1, std::log (f1), 1.0, std::log (f2), 0.0 }));
        const Best k2 = run (two);
        for (int shelf = 0; shelf < 2; ++shelf)
            for (double m : { 0.5, 1.0, 2.0 })
            {
                auto x = k2.x;
                // Three-shelf starts extend the best two-shelf fit with a shelf at half, one or
                // two times either existing shelf, with g 0.5.
                x.push_back (std::log (std::exp (k2.x[(std::size_t) (2 + 2 * shelf)]) * m));
                x.push_back (0.5);
                three.push_back (x);
            }
        for (double hz : candidates)
        {
            const double l = std::log (hz);
            // Plus three coincident shelves at each candidate, the first two at the largest cut.
            three.push_back (bisected ({ low, 0.1, l, kMaxShelfG, l, kMaxShelfG, l, 0.0 }));
        }
        return { k1, k2, run (three) };
    }
};

// Air absorption and porous surfaces: the decay falls steeply above a few kHz.
double steepHighDecay (double hz)
{
    // At 4.5 kHz the squared term is 1, halving the decay to 0.45 s.
    return hz <= 2000.0 ? 0.9 : 0.9 / (1.0 + std::pow ((hz - 2000.0) / 2500.0, 2.0));
}
} // namespace

// The fitter refines a start only when no earlier start of the same search clamps into the bounds
// to the same bits (the optimiser's first act is that clamp). Its fits must be those of the search
// as defined, every start refined, bit for bit; the table holds lines whose searches have such
// starts (a shelf moved past the top frequency by factors 2 and 4) and lines without.
TEST (LineFit, FitterSkipsOnlyStartsThatClampToAnEarlierOne)
{
    struct Row
    {
        double fs;
        double delay;
        double (*curve) (double);
    };
    const Row rows[] { { 44100.0, 331.0, steepHighDecay }, { 48000.0, 1021.0, steepHighDecay },
                       { 96000.0, 709.0, fallingDecay }, { 44100.0, 263.0, fallingDecay } };
    int duplicates = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "fs " << row.fs << " delay " << row.delay);
        const auto targets = decaysFrom (row.fs, row.curve);
        double maxDecay = 0.0;
        // Octave points from 125 Hz to 8 kHz; for both curves the maximum is the low-frequency
        // plateau.
        for (int j = 0; j < 7; ++j)
            maxDecay = std::max (maxDecay, row.curve (1000.0 * std::pow (2.0, j - 3)));
        ReferenceSearch reference (row.fs, row.delay, targets, maxDecay);
        const auto expected = reference.all();
        duplicates += reference.duplicates;
        LineFitter fitter (row.fs, row.delay, targets, maxDecay);
        for (int k = 1; k <= 3; ++k)
        {
            SCOPED_TRACE (k);
            const LineFit fit = fitter.fit (k);
            const auto& want = expected[(std::size_t) (k - 1)];
            // Exact equality for cost, step count and every parameter: skipping a start must
            // change nothing.
            EXPECT_EQ (fit.cost, want.cost);
            EXPECT_EQ (fit.iterations, want.steps);
            EXPECT_EQ (fit.lowShelf.logHz, want.x[0]);
            EXPECT_EQ (fit.lowShelf.g, want.x[1]);
            for (int s = 0; s < k; ++s)
            {
                EXPECT_EQ (fit.highShelves[(std::size_t) s].logHz, want.x[(std::size_t) (2 + 2 * s)]);
                EXPECT_EQ (fit.highShelves[(std::size_t) s].g, want.x[(std::size_t) (3 + 2 * s)]);
            }
        }
    }
    // Guards the table itself: at least one row must produce a start that clamps onto an earlier
    // one.
    EXPECT_GT (duplicates, 0) << "no row exercises a skipped start";
}
