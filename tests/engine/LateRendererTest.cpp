/*
 * Tests how LateRenderer moves between late designs: a new design either glides the playing slot
 * in place or starts a fresh slot while older slots retire and fade. The tests check when a new
 * slot may start, no sooner than 7200 samples after the last start or the last in-place glide.
 * They also check how the oldest slot is forced out when all slots are busy, when a retired slot
 * is freed and cleared, and how silence holds a new slot back unless its room is shorter. Most
 * tests drive the renderer through Harness in 32-sample chunks and inspect slot states and ramps
 * between chunks. Others compare it with a lone LateSlot, check earliestArrival, or feed it
 * non-finite input.
 */
#include "engine/LateRenderer.h"

#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;
using State = LateRenderer::SlotState;

// All sample counts below assume this rate: 7200 samples is 150 ms, 2400 is 50 ms, and 480 is 10
// ms.
constexpr double kRate = 48000.0;

// A late renderer at 48 kHz playing `first`, driven in control-interval chunks of noise.
struct Harness
{
    // loaded records whether loadFirst accepted the design, and tests assert it before relying on
    // slot 0. The noise buffer holds 65536 samples.
    explicit Harness (const rvb::room::LateDesign& first)
    {
        late = std::make_unique<LateRenderer>();
        late->prepare (kRate, 0.6, 0.14, 0.5);
        loaded = late->loadFirst (first);
        input = noise (1 << 16, 21);
    }

    // Renders `samples` in chunks of 32; `each` runs before every chunk with the renderer's time.
    void run (std::int64_t samples, const std::function<void (std::int64_t)>& each = {}, bool silent = false)
    {
        // Chunks are always 32 samples, so a count that is not a multiple of 32 is rounded up: run
        // (100) renders 128.
        float outL[32], outR[32];
        for (std::int64_t done = 0; done < samples; done += 32)
        {
            if (each)
                each (late->sampleCounter());
            // Input is read at the renderer's time modulo 32768, and the right channel reads the
            // same buffer seven samples later. The furthest read, 32767 + 7 + 32, stays inside the
            // 65536 samples. In silent mode both channels read the 64 zeros, which cover offset 7
            // plus 32.
            const auto at = static_cast<std::size_t> (late->sampleCounter() % (1 << 15));
            const float* in = silent ? zeros : input.data() + at;
            // The last flag is true on each chunk that ends at a multiple of 128 samples, for
            // example the chunk from 96 to 128, so on every fourth chunk.
            late->process (in, in + 7, outL, outR, 32, (late->sampleCounter() + 32) % 128 == 0);
            for (int i = 0; i < 32; ++i)
            {
                // lastEnergy sums squared output over every run since construction, so a zero
                // means nothing has sounded yet.
                lastEnergy += static_cast<double> (outL[i]) * outL[i] + static_cast<double> (outR[i]) * outR[i];
                finite = finite && std::isfinite (outL[i]) && std::isfinite (outR[i]);
            }
        }
    }

    // Counts slots in any state other than free, retiring ones included.
    int busySlots() const
    {
        int busy = 0;
        for (int j = 0; j < LateRenderer::kSlots; ++j)
            busy += late->slotState (j) != State::free ? 1 : 0;
        return busy;
    }

    std::unique_ptr<LateRenderer> late;
    std::vector<float> input;
    float zeros[64] {};
    bool loaded = false;
    bool finite = true;
    double lastEnergy = 0.0;
};

std::unique_ptr<rvb::room::LateDesign> design (double decayS, double delayScale)
{
    return makeLateDesign (kRate, decayS, delayScale);
}

TEST (LateRenderer, NewSlotsStartAtMostOncePer150Ms)
{
    const auto a = design (4.0, 1.0), b = design (4.0, 1.3), c = design (4.0, 0.7);
    Harness h (*a);
    ASSERT_TRUE (h.loaded);
    EXPECT_EQ (h.late->currentSlot(), 0);
    h.run (3200);
    // At 3200 samples the first change starts slot 1 at once and sends slot 0 into retirement.
    h.late->install (*b);
    h.run (32);
    ASSERT_EQ (h.late->currentSlot(), 1);
    EXPECT_EQ (h.late->slotStartTime (1), 3200);
    EXPECT_EQ (h.late->slotState (0), State::retiring);

    h.run (2400 - 32);
    h.late->install (*c); // 50 ms after the previous start: waits
    // Runs up to 10400, which is 7200 samples after slot 1 started. Until then the design stays
    // pending, and the next chunk starts it in slot 2 at exactly that time.
    h.run (3200 + 7200 - h.late->sampleCounter());
    EXPECT_EQ (h.late->currentSlot(), 1);
    EXPECT_TRUE (h.late->designPending());
    h.run (32);
    ASSERT_EQ (h.late->currentSlot(), 2);
    EXPECT_EQ (h.late->slotStartTime (2), 3200 + 7200);
    // Slot 0 is still retiring, so all three slots are busy.
    EXPECT_EQ (h.busySlots(), 3);
    EXPECT_TRUE (h.finite);
}

TEST (LateRenderer, WithThreeBusySlotsOneForcedFadeFreesTheOldest)
{
    const auto a = design (4.0, 1.0), b = design (4.0, 1.3), c = design (4.0, 0.7), d = design (4.0, 1.15);
    Harness h (*a);
    h.run (3200); // every slot holds sound
    h.late->install (*b);
    h.run (7200);
    h.late->install (*c);
    h.run (7200);
    ASSERT_EQ (h.busySlots(), 3);
    ASSERT_EQ (h.late->currentSlot(), 2);
    // Every slot is busy when the fourth design arrives, so one has to be forced out first.
    h.late->install (*d);
    std::int64_t firstForced = -1;
    // Before each chunk, at most one slot may be under a forced fade, and it must be slot 0. What
    // is left of its output ramp, delay included, may not exceed 2400 samples.
    h.run (7200, [&] (std::int64_t now) {
        int forced = 0;
        for (int j = 0; j < LateRenderer::kSlots; ++j)
            if (h.late->slotState (j) != State::free && h.late->slotForcedFade (j))
            {
                ++forced;
                EXPECT_EQ (j, 0); // the oldest retiring slot
                const auto& ramp = h.late->slotOutputRamp (j);
                EXPECT_LE (ramp.length - ramp.position + ramp.delay, 2400);
                if (firstForced < 0)
                    firstForced = now;
            }
        EXPECT_LE (forced, 1);
    });
    ASSERT_GE (firstForced, 0);
    // The new design then takes the freed slot 0, starting within 50 ms plus one chunk of the
    // first forced fade.
    EXPECT_EQ (h.late->currentSlot(), 0);
    EXPECT_LE (h.late->slotStartTime (0) - firstForced, 2400 + 32);
    EXPECT_FALSE (h.late->designPending());
    EXPECT_TRUE (h.finite);
}

TEST (LateRenderer, ASteadySlotPlaysBitForBitThroughTheFastPath)
{
    // With one slot and nothing pending, the renderer's output must equal that of a lone LateSlot
    // loaded with the same design, bit for bit.
    const auto a = makeLateDesign (kRate, 1.5, 1.0, true);
    auto late = std::make_unique<LateRenderer>();
    late->prepare (kRate, 0.6, 0.14, 0.5);
    ASSERT_TRUE (late->loadFirst (*a));
    auto slot = std::make_unique<LateSlot>();
    slot->prepare (kRate, 0.6, 0.14, 0.5);
    ASSERT_TRUE (slot->loadFresh (*a));
    const auto inL = noise (48000, 3), inR = noise (48000, 4);
    std::size_t done = 0;
    int step = 0;
    while (done + 128 <= inL.size())
    {
        // Chunk sizes n = 1 + (53 · step mod 128) run through odd lengths from 1 to 128, for
        // example 1, 54, 107, 32.
        const int n = 1 + (step++ * 53) % 128;
        float l1[128], r1[128], l2[128], r2[128];
        late->process (inL.data() + done, inR.data() + done, l1, r1, n, false);
        slot->process (inL.data() + done, inR.data() + done, l2, r2, n, false);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (l1[i], l2[i]);
            ASSERT_EQ (r1[i], r2[i]);
        }
        done += static_cast<std::size_t> (n);
    }
}

TEST (LateRenderer, ARetiredSlotIsFreedAndClearedForReuse)
{
    struct Row
    {
        const char* name;
        double decayS;     // of the network
        double fadeDecayS; // the design's longest decay: sets the scheduled fade
        bool silentAfter;
        std::int64_t freedBy; // samples after the new start
    };
    // In the first row, 1340 is about 1031 × 1.3 (the shortest line scaled by 1.3), 14400 samples
    // is 0.3 s and 32 allows one chunk. In the second row the 2 s fade alone would take 96000
    // samples, so freeing within 40000 shows that the quiet fade cut in.
    const Row rows[] {
        // the new design's arrival (first tap plus shortest line), then max(0.25, 1.2 / 4) s
        { "scheduled fade", 1.2, 1.2, false, 310 + 1340 + 14400 + 32 },
        // a short quiet tail ends long before its 2 s fade: the quiet fade takes 10 ms
        { "quiet fade", 0.25, 8.0, true, 40000 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto a = design (row.decayS, 1.0);
        // longestDecayS sets slot 0's scheduled fade regardless of how fast its network actually
        // decays.
        a->longestDecayS = row.fadeDecayS;
        const auto b = design (1.2, 1.3);
        Harness h (*a);
        h.run (3200);
        h.late->install (*b);
        std::int64_t freedAt = -1;
        h.run (60000, [&] (std::int64_t now) {
            if (freedAt < 0 && h.late->slotState (0) == State::free)
                freedAt = now;
        }, row.silentAfter);
        ASSERT_GE (freedAt, 0);
        EXPECT_LE (freedAt - 3200, row.freedBy);
        EXPECT_TRUE (h.late->slot (0).clean()); // pre-cleared since
        EXPECT_EQ (h.busySlots(), 1);
        EXPECT_TRUE (h.finite);
    }
}

TEST (LateRenderer, DelaysWithin1Point5PercentGlideInPlace)
{
    struct Row
    {
        const char* name;
        int newDelay;
        bool glides;
    };
    // 1.5 % of 1000 is 15 samples, so 985 and 1015 sit on the edge and glide, while 984 and 1016
    // start a new slot.
    const Row rows[] { { "1000 to 1015", 1015, true }, { "1000 to 1016", 1016, false }, { "1000 to 985", 985, true },
                       { "1000 to 984", 984, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto a = design (1.2, 1.0);
        a->fdnDelay[0] = 1000;
        auto b = design (1.3, 1.0); // new gains, same decay bucket
        b->fdnDelay[0] = row.newDelay;
        Harness h (*a);
        h.run (3200);
        h.late->install (*b);
        h.run (32);
        if (row.glides)
        {
            EXPECT_EQ (h.late->currentSlot(), 0);
            EXPECT_TRUE (h.late->slot (0).fdn().gliding());
            EXPECT_EQ (h.late->slot (0).fdn().delay (0), 1000);
            // Its own slot once the structure has held for 150 ms.
            h.run (3200 + 7200 - h.late->sampleCounter());
            EXPECT_EQ (h.late->currentSlot(), 0);
            h.run (32);
            ASSERT_EQ (h.late->currentSlot(), 1);
            EXPECT_EQ (h.late->slotStartTime (1), 3200 + 7200);
        }
        else
        {
            ASSERT_EQ (h.late->currentSlot(), 1);
            EXPECT_EQ (h.late->slotStartTime (1), 3200);
            EXPECT_FALSE (h.late->slot (0).fdn().gliding());
        }
        // Whichever slot is playing must hold the delay that belongs to its own design.
        EXPECT_EQ (h.late->slot (h.late->currentSlot()).fdn().delay (0), h.late->currentSlot() == 0 ? 1000 : row.newDelay);
    }
}

TEST (LateRenderer, AContinuousGlideHoldsTheNewSlotBackUntilItRests)
{
    auto a = design (1.2, 1.0);
    Harness h (*a);
    h.run (3200);
    // Every 800 samples a design whose first delay moves by one sample more (all within 1.5 %).
    std::int64_t lastChange = 0;
    // Twelve installs 800 samples apart move delay 0 by 1 up to 12 samples. Each one restarts the
    // 150 ms wait, so the new slot starts 7200 samples after the last change, not the first.
    for (int k = 1; k <= 12; ++k)
    {
        auto b = design (1.2 + 0.01 * k, 1.0);
        b->fdnDelay[0] = a->fdnDelay[0] + k;
        h.late->install (*b);
        lastChange = h.late->sampleCounter();
        h.run (800);
        EXPECT_EQ (h.late->currentSlot(), 0);
    }
    h.run (lastChange + 7200 - h.late->sampleCounter());
    EXPECT_EQ (h.late->currentSlot(), 0);
    h.run (32);
    EXPECT_EQ (h.late->currentSlot(), 1);
    EXPECT_EQ (h.late->slotStartTime (1), lastChange + 7200);
}

TEST (LateRenderer, ALongerEqualiserOnAOneStageSlotStartsASoundingSlot)
{
    // The first design renders zero energy over 4800 samples. Installing the nine-stage variant
    // must start slot 1 at once, and that slot must then sound.
    auto silent = design (1.2, 1.0);
    silenceToOneStage (*silent);
    const auto nine = withNineStages (*silent, kRate);
    Harness h (*silent);
    h.run (4800);
    EXPECT_EQ (h.lastEnergy, 0.0);
    h.late->install (*nine);
    h.run (32);
    EXPECT_EQ (h.late->currentSlot(), 1);
    h.run (24000);
    EXPECT_GT (h.lastEnergy, 1.0);
}

// Input at a steady level (both channels), in place of the harness's noise.
std::vector<float> level (float value)
{
    // Fills all 65536 samples, so every offset the harness reads gives the same value.
    return std::vector<float> (1 << 16, value);
}

TEST (LateRenderer, ADesignWaitsForItsOwnSlotUntilSoundEntersAgain)
{
    const auto a = design (1.2, 1.0), b = design (1.2, 1.3);
    Harness h (*a);
    h.run (3200);
    const auto noiseInput = h.input;
    h.input = level (0.0f);
    // 4800 samples (100 ms) of silence come before the install, so the change arrives in silence.
    h.run (4800);
    h.late->install (*b);
    h.run (48000); // a second of silence: the old slot keeps its tail
    EXPECT_EQ (h.late->currentSlot(), 0);
    EXPECT_TRUE (h.late->designPending());
    EXPECT_EQ (h.busySlots(), 1);

    // Sound again: the new slot starts in that chunk and takes the whole input at once.
    h.input = noiseInput;
    // soundAt is taken before the chunk, so an equal start time shows the start was not delayed by
    // even one chunk. The old slot retires with its input already at zero.
    const auto soundAt = h.late->sampleCounter();
    h.run (32);
    ASSERT_EQ (h.late->currentSlot(), 1);
    EXPECT_EQ (h.late->slotStartTime (1), soundAt);
    EXPECT_TRUE (h.late->slotInputRamp (1).restsAt (1.0));
    EXPECT_TRUE (h.late->slotInputRamp (0).restsAt (0.0));
    EXPECT_EQ (h.late->slotState (0), State::retiring);
    EXPECT_TRUE (h.finite);
}

TEST (LateRenderer, InputBelowMinus90DbIsSilenceAndAboveItSound)
{
    struct Row
    {
        const char* name;
        float level;
        bool starts;
    };
    // 1e-5 is −100 dB and 1e-4 is −80 dB, one on each side of the −90 dB threshold. Each level is
    // held for 4800 samples before the install.
    const Row rows[] { { "-100 dB", 1.0e-5f, false }, { "-80 dB", 1.0e-4f, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h (*design (1.2, 1.0));
        h.run (3200);
        h.input = level (row.level);
        h.run (4800);
        h.late->install (*design (1.2, 1.3));
        h.run (64);
        // 64 samples is two chunks, enough time to start if the input counts as sound.
        EXPECT_EQ (h.late->currentSlot() == 1, row.starts);
        // Sound that carried on into the change starts the slot with the usual input fades.
        if (row.starts)
        {
            EXPECT_FALSE (h.late->slotInputRamp (1).atRest());
        }
    }
}

TEST (LateRenderer, InSilenceOnlyAShorterRoomStartsAndTheOldTailFadesAsScheduled)
{
    struct Row
    {
        const char* name;
        double fromDecayS, toDecayS;
        bool starts;
    };
    // Only a shorter decay starts during silence. A longer or equal one stays pending and leaves
    // the old tail ringing.
    const Row rows[] { { "4 s -> 1.2 s", 4.0, 1.2, true }, { "1.2 s -> 4 s", 1.2, 4.0, false }, { "1.2 s -> 1.2 s", 1.2, 1.2, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Harness h (*design (row.fromDecayS, 1.0));
        h.run (3200);
        h.input = level (0.0f);
        h.run (4800);
        const auto next = design (row.toDecayS, 1.3);
        h.late->install (*next);
        const auto changeAt = h.late->sampleCounter();
        h.run (32);
        if (! row.starts)
        {
            h.run (48000); // the tail rings on in the room it started in
            EXPECT_EQ (h.late->currentSlot(), 0);
            EXPECT_TRUE (h.late->designPending());
            EXPECT_EQ (h.busySlots(), 1);
            continue;
        }
        ASSERT_EQ (h.late->currentSlot(), 1);
        EXPECT_EQ (h.late->slotStartTime (1), changeAt);
        // Once the new room can sound, over max(0.25 s, 4 s / 4), then the slot is freed.
        const auto fadeEnd = changeAt + LateRenderer::earliestArrival (*next) + 48000;
        std::int64_t freedAt = -1;
        double lastGain = 1.0;
        // Before each chunk, slot 0's output gain may only fall or hold. The first chunk that
        // finds the slot free records freedAt.
        h.run (fadeEnd + 3200 - h.late->sampleCounter(), [&] (std::int64_t now) {
            if (h.late->slotState (0) == State::free)
            {
                if (freedAt < 0)
                    freedAt = now;
                return;
            }
            EXPECT_LE (h.late->slotOutputRamp (0).value, lastGain);
            lastGain = h.late->slotOutputRamp (0).value;
        });
        ASSERT_GE (freedAt, 0);
        EXPECT_GT (freedAt, fadeEnd - 480); // not cut short by a quiet fade: the tail still sounds
        // The 32 lets the freeing land anywhere in the chunk that crosses fadeEnd.
        EXPECT_LE (freedAt, fadeEnd + 32);
        EXPECT_EQ (h.busySlots(), 1);
        EXPECT_TRUE (h.finite);
    }
}

TEST (LateRenderer, ARetiringTailFadesInSilenceOnlyTowardAShorterRoom)
{
    struct Row
    {
        const char* name;
        double toDecayS;
        bool fadesInSilence;
    };
    const Row rows[] { { "as long: held", 4.0, false }, { "shorter: moves on", 1.2, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto a = design (4.0, 1.0), b = design (row.toDecayS, 1.3);
        Harness h (*a);
        h.run (3200);
        h.late->install (*b);
        h.run (32);
        ASSERT_EQ (h.late->currentSlot(), 1);
        const auto noiseInput = h.input;
        // 9600 samples is 200 ms into a fade that lasts 1 s for a 4 s tail, so the ramp must
        // already be below 1.
        h.run (9600); // the old tail's fade (1 s over) is under way
        const double faded = h.late->slotOutputRamp (0).value;
        EXPECT_LT (faded, 1.0);

        h.input = level (0.0f);
        h.run (480); // quiet for 10 ms: silence from then on
        const double before = h.late->slotOutputRamp (0).value;
        h.run (24000);
        if (row.fadesInSilence)
        {
            // Toward a shorter room the fade keeps running: 24000 samples (half a second) bring it
            // down by more than 0.3.
            EXPECT_LT (h.late->slotOutputRamp (0).value, before - 0.3);
            h.run (24000); // past the fade's end
            EXPECT_EQ (h.late->slotState (0), State::free);
            continue;
        }
        // Toward a room just as long, the ramp freezes in silence and the slot stays retiring.
        // Once sound returns, the fade carries on.
        EXPECT_EQ (h.late->slotOutputRamp (0).value, before);
        EXPECT_EQ (h.late->slotState (0), State::retiring);

        h.input = noiseInput;
        h.run (4800);
        EXPECT_LT (h.late->slotOutputRamp (0).value, before);
        EXPECT_TRUE (h.finite);
    }
}

// A tail held in silence behind a longer room is let go as soon as the room playing rings shorter
// than it, like every other tail then.
TEST (LateRenderer, AShorterRoomLetsGoOfEveryLongerTailHeldInSilence)
{
    const auto two = design (2.0, 1.0), four = design (4.0, 1.3), one = design (1.0, 0.7);
    Harness h (*two);
    h.run (3200);
    h.late->install (*four); // under sound: the 2 s tail retires behind the 4 s room
    h.run (4800);
    ASSERT_EQ (h.late->currentSlot(), 1);
    h.input = level (0.0f);
    // After 150 ms of silence the 2 s tail's gain is read, and it must not move over the next 100
    // ms.
    h.run (7200);
    const double heldTwo = h.late->slotOutputRamp (0).value;
    h.run (4800);
    ASSERT_EQ (h.late->slotOutputRamp (0).value, heldTwo);

    // Installing the 1 s room in silence starts slot 2 at once because it is shorter, and that
    // releases both retiring tails to fade.
    h.late->install (*one);
    h.run (32);
    ASSERT_EQ (h.late->currentSlot(), 2);
    h.run (9600);
    ASSERT_EQ (h.late->slotState (0), State::retiring);
    ASSERT_EQ (h.late->slotState (1), State::retiring);
    EXPECT_LT (h.late->slotOutputRamp (0).value, heldTwo - 0.1);
    EXPECT_LT (h.late->slotOutputRamp (1).value, 0.99);
    h.run (48000); // both scheduled fades (what is left of 0.5 s, and 1 s after the 1 s room's arrival) are over
    EXPECT_EQ (h.late->slotState (0), State::free);
    EXPECT_EQ (h.late->slotState (1), State::free);
    EXPECT_EQ (h.busySlots(), 1);
    EXPECT_TRUE (h.finite);
}

TEST (LateRenderer, FirstLoadRefusesADesignThatDoesNotFit)
{
    auto bad = design (1.2, 1.0);
    // A 7000-sample line makes loadFirst refuse the design, leaving no current slot (−1).
    bad->fdnDelay[2] = 7000;
    Harness h (*bad);
    EXPECT_FALSE (h.loaded);
    EXPECT_EQ (h.late->currentSlot(), -1);
    h.late->install (*design (1.2, 1.0)); // ignored: nothing plays
    h.run (4800);
    // Nothing plays, so no output energy at all is expected and no slot is busy.
    EXPECT_EQ (h.lastEnergy, 0.0);
    EXPECT_EQ (h.busySlots(), 0);
}

TEST (LateRenderer, EarliestArrivalTakesTheFirstTapThroughTheShortestLineOrTheFirstPulse)
{
    auto plain = design (1.2, 1.0);
    // 310 + 1031 is the first tap's delay plus the shortest line. The bridged design arrives
    // earlier, though not before 192 samples. With no late taps the arrival is 0.
    EXPECT_EQ (LateRenderer::earliestArrival (*plain), 310 + 1031);
    auto bridged = makeLateDesign (kRate, 1.2, 1.0, true);
    EXPECT_LT (LateRenderer::earliestArrival (*bridged), 310 + 1031);
    EXPECT_GE (LateRenderer::earliestArrival (*bridged), 192);
    plain->lateTapCount = 0;
    EXPECT_EQ (LateRenderer::earliestArrival (*plain), 0);
}
} // namespace

namespace
{
TEST (LateRenderer, NonFiniteOrOverflowingInputNeverSticks)
{
    struct Row
    {
        const char* name;
        float value;
    };
    const Row rows[] { { "NaN", std::nanf ("") }, { "infinity", std::numeric_limits<float>::infinity() },
                       { "huge", 3.0e38f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto late = std::make_unique<LateRenderer>();
        late->prepare (kRate, 0.6, 0.14, 0.5);
        ASSERT_TRUE (late->loadFirst (*makeLateDesign (kRate, 2.0, 1.0, true)));
        const auto in = noise (48000, 8);
        bool finite = true;
        double energyAfter = 0.0;
        // Chunks are 128 samples, and the flag is set on every one.
        for (std::size_t start = 0; start < in.size(); start += 128)
        {
            float l[128], r[128], outL[128], outR[128];
            std::copy (in.data() + start, in.data() + start + 128, l);
            std::copy (in.data() + start, in.data() + start + 128, r);
            if (start >= 9600 && start < 9600 + 512) // 512 samples of it
            {
                std::fill (l, l + 128, row.value);
                std::fill (r, r + 128, row.value);
            }
            late->process (l, r, outL, outR, 128, true);
            for (int i = 0; i < 128; ++i)
            {
                finite = finite && std::isfinite (outL[i]) && std::isfinite (outR[i]);
                // Only the left channel from 24000 samples on is summed, long after the bad input
                // ends at 10112, so the tail must have recovered and be sounding again.
                if (start >= 24000)
                    energyAfter += static_cast<double> (outL[i]) * outL[i];
            }
        }
        EXPECT_TRUE (finite);
        EXPECT_GT (energyAfter, 1.0); // the tail sounds again
    }
}
} // namespace
