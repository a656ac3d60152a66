/*
 * Tests for SpectrumAnalyser. push feeds blocks for a tap into a FIFO, pull runs up to a given
 * number of hop-sized analyses and publishes a frame, and copyFrame returns the latest
 * DisplayFrame with its sequence, per-tap level, peak and log frequency axis. The helpers send one
 * mono signal as both channels to each listed tap in fixed-size blocks. They also find the display
 * point nearest a frequency on the log axis. The tests check activation, how much history a frame
 * needs, dB calibration, release and peak hold, axis range, FIFO overflow, pull allowance, reset
 * on prepare, and allocation-free pushing.
 */
#include "engine/analyser/SpectrumAnalyser.h"
#include "support/RealtimeAuditHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using qv::analysis::DisplayFrame;
using qv::room::SpectrumAnalyser;

namespace
{
constexpr double kFs = 48000.0;
constexpr int kN = SpectrumAnalyser::kFftSize;
constexpr int kHop = SpectrumAnalyser::kHop;
const double kBinHz = kFs / kN;

// phaseOffset shifts the sample index, so the sine can continue from where an earlier buffer
// stopped.
std::vector<float> sine (double hz, int length, double amplitude = 1.0, int phaseOffset = 0)
{
    std::vector<float> out (size_t (length), 0.0f);
    for (int i = 0; i < length; ++i)
        out[size_t (i)] = float (amplitude * std::sin (2.0 * std::numbers::pi * hz * (i + phaseOffset) / kFs));
    return out;
}

std::unique_ptr<SpectrumAnalyser> makeAnalyser (double fs = kFs, bool active = true)
{
    auto a = std::make_unique<SpectrumAnalyser>();
    a->prepare (fs, 512);
    a->setActive (active);
    return a;
}

// The last block may be short: 4,095 samples in blocks of 128 give 31 full blocks and one of 127.
// Every listed tap receives each block before the next block is sent.
void push (SpectrumAnalyser& a, const std::vector<float>& x, std::initializer_list<int> taps = { 0, 1 }, int block = 128)
{
    for (size_t i = 0; i < x.size(); i += size_t (block))
    {
        const int n = int (std::min (x.size() - i, size_t (block)));
        const float* channels[2] = { x.data() + i, x.data() + i };
        for (int tap : taps)
            a.push (tap, channels, 2, n);
    }
}

// Distance is the absolute log ratio, so points are compared by octaves rather than by hertz; on a
// tie the lower point wins.
int nearestPoint (const DisplayFrame& f, double hz)
{
    int best = 0;
    for (int l = 1; l < DisplayFrame::kPoints; ++l)
        if (std::abs (std::log (f.frequencies[size_t (l)] / hz)) < std::abs (std::log (f.frequencies[size_t (best)] / hz)))
            best = l;
    return best;
}

// If no frame is available, the test fails here instead of going on to read an empty frame.
DisplayFrame frameOf (const SpectrumAnalyser& a)
{
    auto f = std::make_unique<DisplayFrame>();
    EXPECT_TRUE (a.copyFrame (*f));
    return *f;
}

// 100 dB per second, applied once per 4,096-sample analysis.
const double kReleasePerAnalysisDb = 90.0 / (0.25 * 4.0 * 0.9) * kHop / kFs;
} // namespace

// Samples pushed while inactive are discarded rather than queued. An analyser that was never
// prepared produces no frame even when active.
TEST (SpectrumAnalyser, InactiveTakesNothingAndHasNoFrame)
{
    auto a = makeAnalyser (kFs, false);
    push (*a, sine (1000.0, 3 * kN));
    a->pull (8);
    DisplayFrame f;
    EXPECT_FALSE (a->copyFrame (f));

    a->setActive (true); // nothing pushed while inactive has arrived
    a->pull (8);
    EXPECT_FALSE (a->copyFrame (f));

    SpectrumAnalyser unprepared;
    unprepared.setActive (true);
    push (unprepared, sine (1000.0, kN));
    unprepared.pull (8);
    EXPECT_FALSE (unprepared.copyFrame (f));
}

TEST (SpectrumAnalyser, NoFrameBeforeAWholeTransformOfHistory)
{
    auto a = makeAnalyser();
    const auto x = sine (1000.0, kN);
    // One sample short of a full transform gives no frame; the last sample completes it and yields
    // sequence 1.
    push (*a, std::vector<float> (x.begin(), x.end() - 1));
    a->pull (8);
    DisplayFrame f;
    EXPECT_FALSE (a->copyFrame (f));

    push (*a, std::vector<float> (x.end() - 1, x.end()));
    a->pull (8);
    ASSERT_TRUE (a->copyFrame (f));
    EXPECT_EQ (f.sequence, 1);
    EXPECT_EQ (f.sampleRate, kFs);
    ASSERT_EQ (f.traceCount, 2);
    EXPECT_EQ (f.traces[0].tap, 0);
    EXPECT_EQ (f.traces[1].tap, 1);
}

TEST (SpectrumAnalyser, FullScaleSineOnABinCentreReadsZeroDb)
{
    // A sine at a bin centre fits whole cycles into the transform, so a full-scale input should
    // read 0 dB in both level and peak. Only tap 1 was fed, so the frame holds one trace.
    for (int bin : { 100, 1000, 5000 })
    {
        SCOPED_TRACE (bin);
        auto a = makeAnalyser();
        push (*a, sine (bin * kBinHz, kN), { 1 });
        a->pull (8);
        const auto f = frameOf (*a);
        ASSERT_EQ (f.traceCount, 1);
        EXPECT_EQ (f.traces[0].tap, 1);
        const int l = nearestPoint (f, bin * kBinHz);
        EXPECT_NEAR (f.levelDb[0][size_t (l)], 0.0, 0.05);
        EXPECT_NEAR (f.peakDb[0][size_t (l)], 0.0, 0.05);
    }
}

TEST (SpectrumAnalyser, LevelReleasesAt100DbPerSecondWhilePeakHolds)
{
    const double hz = 1000 * kBinHz;
    auto a = makeAnalyser();
    push (*a, sine (hz, kN));
    a->pull (8);
    const int l = nearestPoint (frameOf (*a), hz);

    const std::vector<float> silence (size_t (kHop), 0.0f);
    std::vector<float> levels;
    for (int i = 0; i < 10; ++i)
    {
        push (*a, silence);
        a->pull (8);
        const auto f = frameOf (*a);
        levels.push_back (f.levelDb[0][size_t (l)]);
        EXPECT_NEAR (f.peakDb[0][size_t (l)], 0.0, 0.05) << i;
    }
    // From the fourth hop on the window holds only silence and the release sets the pace.
    for (int i = 4; i < 10; ++i)
        EXPECT_NEAR (levels[size_t (i - 1)] - levels[size_t (i)], kReleasePerAnalysisDb, 0.05) << i;
    // levels[3] to levels[9] span six hops of silence.
    const double seconds = 6.0 * kHop / kFs;
    EXPECT_NEAR ((levels[3] - levels[9]) / seconds, 100.0, 0.5);
}

TEST (SpectrumAnalyser, FrequencyAxisRunsFrom10HzToTheDisplayLimit)
{
    const struct
    {
        double fs, top;
    } cases[] = { { 44100.0, 20947.5 }, { 48000.0, 22800.0 }, { 96000.0, 30000.0 }, { 192000.0, 30000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        auto a = makeAnalyser (c.fs);
        push (*a, std::vector<float> (size_t (kN), 0.25f), { 0 });
        a->pull (8);
        const auto f = frameOf (*a);
        EXPECT_NEAR (f.frequencies[0], 10.0, 1e-4);
        EXPECT_NEAR (f.frequencies[DisplayFrame::kPoints - 1], c.top, c.top * 1e-6);
        // A constant log ratio between neighbouring points means the points are spaced
        // geometrically.
        const double ratio = std::log (f.frequencies[1] / f.frequencies[0]);
        for (int i = 2; i < DisplayFrame::kPoints; ++i)
            ASSERT_NEAR (std::log (f.frequencies[size_t (i)] / f.frequencies[size_t (i - 1)]), ratio, 1e-5);
    }
}

TEST (SpectrumAnalyser, LowestPointsInterpolateBetweenBins)
{
    // At 48 kHz the bins are 2.93 Hz apart: the first points hold no bin and read their centre.
    auto a = makeAnalyser();
    // Near 10 Hz, neighbouring points fall between the same pair of bins. Interpolation must still
    // give each point a finite value above the floor that differs from the value next to it.
    push (*a, sine (3 * kBinHz, kN), { 0 });
    a->pull (8);
    const auto f = frameOf (*a);
    for (int l = 0; l < 8; ++l)
    {
        EXPECT_TRUE (std::isfinite (f.levelDb[0][size_t (l)]));
        EXPECT_GT (f.levelDb[0][size_t (l)], -180.0);
        if (l > 0)
        {
            EXPECT_NE (f.levelDb[0][size_t (l)], f.levelDb[0][size_t (l - 1)]);
        }
    }
}

TEST (SpectrumAnalyser, BlockThatDoesNotFitIsDroppedWhole)
{
    // The FIFO holds one frame less than kFifoCapacity.
    const int capacity = SpectrumAnalyser::kFifoCapacity - 1;
    const double hz = 1000 * kBinHz;
    for (const int freeFrames : { 199, 200 })
    {
        SCOPED_TRACE (freeFrames);
        auto a = makeAnalyser();
        // This fills the FIFO so that exactly freeFrames frames stay free.
        push (*a, std::vector<float> (size_t (capacity - freeFrames), 0.0f), { 0 }, 4096);
        push (*a, sine (hz, 200), { 0 }, 200); // fits only into 200 free frames
        for (int i = 0; i < 4; ++i)
            a->pull (8); // 4 x 32,768 frames drained

        // Bring the end of what arrived to the middle of the analysis window.
        push (*a, std::vector<float> (size_t (kN / 2), 0.0f), { 0 });
        a->pull (8);
        const auto f = frameOf (*a);
        const float peak = f.peakDb[0][size_t (nearestPoint (f, hz))];
        // With 200 frames free the sine arrives and shows in the peak. With 199 it is refused
        // outright, and the peak stays near the floor.
        if (freeFrames == 200)
            EXPECT_GT (peak, -60.0);
        else
            EXPECT_LT (peak, -150.0); // not even a part of the block arrived
    }
}

TEST (SpectrumAnalyser, PullRunsAtMostItsAllowanceAndDropsTheBacklog)
{
    const double hz = 1000 * kBinHz;
    auto a = makeAnalyser();
    push (*a, sine (hz, kN));
    a->pull (8);
    const int l = nearestPoint (frameOf (*a), hz);
    const double before = frameOf (*a).levelDb[0][size_t (l)];

    // Each tap receives eight hops of silence, but pull(3) allows only three analyses in total.
    // They go to tap 0 first, and the frame's sequence rises once per pull.
    push (*a, std::vector<float> (size_t (8 * kHop), 0.0f)); // eight hops due, window all silence
    a->pull (3);                                               // tap 0 takes all three runs
    const auto f = frameOf (*a);
    EXPECT_EQ (f.sequence, 2);
    EXPECT_NEAR (before - f.levelDb[0][size_t (l)], 3.0 * kReleasePerAnalysisDb, 0.05);
    EXPECT_NEAR (f.levelDb[1][size_t (l)], before, 0.05); // tap 1 had no run left

    a->pull (8); // the backlog of tap 0 was dropped; tap 1 still had its hops
    const auto g = frameOf (*a);
    EXPECT_EQ (g.sequence, 3);
    // Tap 0's level is unchanged, which shows its unrun hops were discarded rather than kept for
    // later.
    EXPECT_NEAR (g.levelDb[0][size_t (l)], f.levelDb[0][size_t (l)], 1e-6);
    EXPECT_LT (g.levelDb[1][size_t (l)], before - 3.0 * kReleasePerAnalysisDb);

    a->pull (8); // nothing due: no new frame
    EXPECT_EQ (frameOf (*a).sequence, 3);
}

TEST (SpectrumAnalyser, PrepareClearsFramesAndPeaks)
{
    auto a = makeAnalyser();
    push (*a, sine (1000 * kBinHz, kN));
    a->pull (8);
    DisplayFrame f;
    ASSERT_TRUE (a->copyFrame (f));

    // A second prepare drops the published frame and the held peaks. The first frame after it
    // therefore has sequence 1 and no trace of the earlier 1 kHz-bin peak.
    a->prepare (kFs, 128);
    EXPECT_FALSE (a->copyFrame (f));
    push (*a, std::vector<float> (size_t (kN), 0.0f));
    a->pull (8);
    ASSERT_TRUE (a->copyFrame (f));
    EXPECT_EQ (f.sequence, 1);
    EXPECT_LT (f.peakDb[0][size_t (nearestPoint (f, 1000 * kBinHz))], -150.0);
}

TEST (SpectrumAnalyser, PushNeverAllocates)
{
    auto a = makeAnalyser();
    const auto x = sine (1000.0, 4 * kN);
    const std::vector<float> huge (size_t (SpectrumAnalyser::kFifoCapacity), 0.0f);
    // The signal vectors are built before the audit scope starts, so only allocations made inside
    // push are counted. huge is one frame larger than the FIFO can hold.
    const qv::test::AuditScope audit;
    push (*a, x);                                   // fits
    push (*a, huge, { 0 }, int (huge.size()));      // dropped
    a->setActive (false);
    push (*a, x);                                   // inactive
    EXPECT_EQ (audit.allocations(), 0);
}
