/*
 * Renders late reverberation across three slots, driven once per chunk by process. process
 * replaces non-finite input with silence, pre-clears one dirty free slot, tracks whether sound is
 * entering, adopts settled in-place loads, and may start the waiting design in a free slot. It
 * then either runs the single current slot straight into the outputs or sums every busy slot
 * through renderSlot with its input and output gain ramps. install decides whether an offered
 * design loads into the running slot, glides in and also waits, or only waits. Every time is
 * measured on counter, the sample clock; prepare must run before the other calls.
 */
#include "engine/LateRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::room
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kQuietLevel = 3.1622778e-5f; // -90 dB: below it a slot's output is quiet and the input silent
// Far enough in the past that counter - lastStartTime exceeds minStartInterval on the first start
// after reset.
constexpr std::int64_t kNeverStarted = -(std::int64_t { 1 } << 40);
// Caps quietInput, so the value never grows without bound and the input counts as silent until a
// loud sample arrives.
constexpr std::int64_t kNeverHeard = std::int64_t { 1 } << 40;
} // namespace

void GainRamp::start (double target, int rampLength, int delaySamples) noexcept
{
    // Starting from the present value lets a ramp cut off midway carry on without a jump.
    from = value;
    to = target;
    // A length of at least 1 keeps the division in step defined.
    length = std::max (1, rampLength);
    position = 0;
    delay = std::max (0, delaySamples);
}

void GainRamp::rest (double v) noexcept
{
    value = from = to = v;
    // position == length together with delay 0 makes atRest true at once.
    position = length;
    delay = 0;
}

double GainRamp::step() noexcept
{
    // During the delay the value holds and the ramp's position does not move.
    if (delay > 0)
        --delay;
    else if (position < length)
    {
        // Raised cosine: from 1 to 0 over length 4, the steps give 0.854, 0.5, 0.146 and then
        // exactly 0, so the last step sets the target exactly and restsAt can compare it with ==.
        ++position;
        value = position == length ? to : from + (0.5 - 0.5 * std::cos (kPi * position / length)) * (to - from);
    }
    return value;
}

void LateRenderer::prepare (double rate, double tapSeconds, double fdnSeconds, double bridgeSeconds)
{
    sampleRate = rate;
    for (auto& s : slots)
        s.prepare (rate, tapSeconds, fdnSeconds, bridgeSeconds);
    // At 48 kHz: a 480-sample cross-fade (10 ms), a 2400-sample forced fade (50 ms) and at least
    // 7200 samples (150 ms) between slot starts.
    fadeLength = static_cast<int> (std::max (1LL, std::llround (0.01 * rate)));
    forcedFadeLength = static_cast<int> (std::max (1LL, std::llround (0.05 * rate)));
    minStartInterval = std::llround (0.15 * rate);
    silenceAfter = fadeLength;
    reset();
}

void LateRenderer::reset() noexcept
{
    for (auto& s : states)
        s = SlotStateRecord {};
    current = -1;
    // A timestamp far enough back that the first pending design is not held back by the start
    // interval.
    lastStartTime = kNeverStarted;
    pendingSet = false;
    pendingGlided = false;
    counter = 0;
    pendingStructureTime = 0;
    // kNeverHeard makes the input count as silent until sound enters.
    quietInput = kNeverHeard;
    installs = 0;
}

std::int64_t LateRenderer::ringSamples() const noexcept
{
    std::int64_t ring = 0;
    for (const auto& s : states)
        if (s.state != SlotState::free)
            ring = std::max<std::int64_t> (ring, s.longestDelay + std::llround (1.6 * s.decaySeconds * sampleRate));
    return ring;
}

void LateRenderer::followInput (const float* inL, const float* inR, int n, bool& sounding, bool& soundResumes) noexcept
{
    // From the end: while sound enters, the last sample is nearly always loud.
    int lastLoud = n - 1;
    while (lastLoud >= 0 && std::abs (inL[lastLoud]) < kQuietLevel && std::abs (inR[lastLoud]) < kQuietLevel)
        --lastLoud;
    // Sound still counts as entering until silenceAfter quiet samples have passed since the last
    // loud one.
    const bool wasSounding = quietInput < silenceAfter;
    sounding = wasSounding || lastLoud >= 0;
    soundResumes = ! wasSounding && lastLoud >= 0;
    // Counts the samples after the last loud one: with n = 128 and the last loud sample at index
    // 100, quietInput becomes 27. A fully quiet chunk adds n, up to kNeverHeard.
    quietInput = lastLoud >= 0 ? n - 1 - lastLoud : std::min (kNeverHeard, quietInput + n);
}

int LateRenderer::longestDelayOf (const rvb::room::LateDesign& late) noexcept
{
    return std::max (late.lateBufferNeed, late.bridgeOn ? late.bridgeBufferNeed : 0);
}

int LateRenderer::earliestArrival (const rvb::room::LateDesign& late) noexcept
{
    // With no taps, the tap term stays 0 and so does the result.
    std::int64_t tapTerm = 0;
    if (late.lateTapCount > 0)
    {
        const int taps = std::min (late.lateTapCount, rvb::room::kMaxLateTaps);
        const auto minTap = *std::min_element (late.lateTapDelay.begin(), late.lateTapDelay.begin() + taps);
        const auto minLine = *std::min_element (late.fdnDelay.begin(), late.fdnDelay.end());
        // The tap path first sounds after its shortest tap plus the shortest FDN line: taps from
        // 300 and a line of 1200 give 1500. A bridge pulse at 900 would lower this to 900.
        tapTerm = static_cast<std::int64_t> (minTap) + minLine;
    }
    std::int64_t arrival = tapTerm;
    if (late.bridgeOn)
        for (int list = 0; list < rvb::room::kPulseLists; ++list)
        {
            const int count = std::clamp (late.pulseCount[static_cast<std::size_t> (list)], 0, rvb::room::kMaxPulses);
            for (int p = 0; p < count; ++p)
                arrival = std::min<std::int64_t> (arrival, late.pulseDelay[static_cast<std::size_t> (list)][static_cast<std::size_t> (p)]);
        }
    return static_cast<int> (std::clamp<std::int64_t> (arrival, 0, std::numeric_limits<int>::max()));
}

bool LateRenderer::loadFirst (const rvb::room::LateDesign& late) noexcept
{
    // If loadFresh fails, reset has left current at -1, so nothing plays. The default ramps rest
    // at 1.0, so a loaded design sounds at full gain with no fade-in.
    reset();
    for (auto& s : slots)
        s.fdn().setSilenceDetector (false);
    slots[1].clearAll();
    slots[2].clearAll();
    if (! slots[0].loadFresh (late))
        return false;
    auto& s = states[0];
    s = SlotStateRecord {};
    s.state = SlotState::active;
    s.decaySeconds = late.longestDecayS;
    s.longestDelay = longestDelayOf (late);
    current = 0;
    return true;
}

void LateRenderer::raiseAfterInPlaceLoad (SlotStateRecord& s, const rvb::room::LateDesign& late) noexcept
{
    const int delay = longestDelayOf (late);
    // Until the slot settles, retirement timing and ringSamples cover both the old and the new
    // design, whichever is longer. settle later adopts the values stored below.
    s.longestDelay = std::max (s.longestDelay, delay);
    s.decaySeconds = std::max (s.decaySeconds, late.longestDecayS);
    s.nextLongestDelay = delay;
    s.nextDecaySeconds = late.longestDecayS;
    s.settlePending = true;
}

void LateRenderer::install (const rvb::room::LateDesign& late) noexcept
{
    // Every offer is counted, even one arriving before anything plays.
    ++installs;
    if (current < 0)
        return;
    auto& slot = slots[static_cast<std::size_t> (current)];
    auto& state = states[static_cast<std::size_t> (current)];
    // Below 3, the design loads into the running slot and any design waiting for a slot of its own
    // is dropped.
    if (slot.compatibility (late, false) < 3)
    {
        pendingSet = false;
        slot.load (late, false);
        raiseAfterInPlaceLoad (state, late);
        return;
    }

    // Gliding needs the same decay bucket and every FDN line within 1.5 % of its present length
    // (1000 allows 985 to 1015), and the glide load must also rate below 3.
    bool glide = late.decayBucket == slot.decayBucket();
    for (int i = 0; glide && i < Fdn16::kLines; ++i)
    {
        const double d = slot.fdn().delay (i);
        const double dNew = late.fdnDelay[static_cast<std::size_t> (i)];
        glide = std::abs (dNew - d) <= 0.015 * d;
    }
    glide = glide && slot.compatibility (late, true) < 3;

    // The 150 ms hold restarts only when the FDN delays or the decay bucket differ from the design
    // already waiting. Repeated offers of the same structure keep the count running.
    if (! pendingSet || std::memcmp (pendingDesign.fdnDelay.data(), late.fdnDelay.data(), sizeof (late.fdnDelay)) != 0
        || pendingDesign.decayBucket != late.decayBucket)
        pendingStructureTime = counter;
    pendingDesign = late;
    pendingGlided = glide;
    pendingSet = true;
    if (glide)
    {
        // A gliding design changes the running slot at once and still waits for a slot of its own.
        slot.load (late, true);
        raiseAfterInPlaceLoad (state, late);
    }
}

void LateRenderer::settle() noexcept
{
    for (int j = 0; j < kSlots; ++j)
    {
        auto& s = states[static_cast<std::size_t> (j)];
        // Once the slot reports settled, the new design's delay and decay replace the raised
        // maxima.
        if (s.state != SlotState::free && s.settlePending && slots[static_cast<std::size_t> (j)].settled())
        {
            s.longestDelay = s.nextLongestDelay;
            s.decaySeconds = s.nextDecaySeconds;
            s.settlePending = false;
        }
    }
}

double LateRenderer::playingDecaySeconds() const noexcept
{
    if (current < 0)
        return std::numeric_limits<double>::infinity();
    const auto& s = states[static_cast<std::size_t> (current)];
    return s.settlePending ? s.nextDecaySeconds : s.decaySeconds;
}

void LateRenderer::startPending (bool sounding, bool soundResumes) noexcept
{
    // Into silence a new slot would only take over the old one's tail and lose it, unless the
    // new room rings shorter: then losing the tail is what the change asks for.
    if (! pendingSet || (! sounding && ! (pendingDesign.longestDecayS < playingDecaySeconds())))
        return;
    // A design that arrives too soon stays pending and is tried again in a later chunk.
    if (counter - lastStartTime < minStartInterval)
        return;
    if (pendingGlided && counter - pendingStructureTime < minStartInterval)
        return;

    int chosen = -1;
    // A free slot that is already clean is preferred; a free dirty slot is the fallback.
    for (int j = 0; j < kSlots && chosen < 0; ++j)
        if (states[static_cast<std::size_t> (j)].state == SlotState::free && slots[static_cast<std::size_t> (j)].clean())
            chosen = j;
    for (int j = 0; j < kSlots && chosen < 0; ++j)
        if (states[static_cast<std::size_t> (j)].state == SlotState::free)
            chosen = j;

    if (chosen < 0)
    {
        // All busy: force the oldest retiring slot out, one at a time.
        int oldest = -1;
        for (int j = 0; j < kSlots; ++j)
        {
            const auto& s = states[static_cast<std::size_t> (j)];
            if (s.state == SlotState::retiring
                && (oldest < 0 || s.startTime < states[static_cast<std::size_t> (oldest)].startTime))
                oldest = j;
        }
        if (oldest < 0)
            return;
        auto& s = states[static_cast<std::size_t> (oldest)];
        if (s.forcedFade)
            return;
        s.forcedFade = true;
        s.tailFade = false;
        // The forced fade never lasts longer than what the current fade has left: with length
        // 24000, position 10000 and no delay, 14000 remain, so the fade takes 2400. While the
        // oldest retiring slot is already being forced out, nothing more happens; the design stays
        // pending until a slot is freed.
        const int remaining = s.output.atRest() ? forcedFadeLength : s.output.length - s.output.position + s.output.delay;
        s.output.start (0.0, std::max (1, std::min (forcedFadeLength, remaining)), 0);
        return;
    }

    settle();
    auto& slot = slots[static_cast<std::size_t> (chosen)];
    if (! slot.loadFresh (pendingDesign))
    {
        // A design that does not fit the slot is dropped rather than retried.
        pendingSet = false;
        return;
    }
    slot.fdn().setSilenceDetector (false);
    pendingSet = false;

    auto& s = states[static_cast<std::size_t> (chosen)];
    s = SlotStateRecord {};
    s.state = SlotState::active;
    s.decaySeconds = pendingDesign.longestDecayS;
    s.startTime = counter;
    s.longestDelay = longestDelayOf (pendingDesign);
    // After silence the input changes over whole: what came before was below -90 dB, and the new
    // sound belongs to the new room from its first sample.
    if (soundResumes)
        s.input.rest (1.0);
    else
    {
        s.input.value = 0.0;
        s.input.start (1.0, fadeLength, 0);
    }

    if (current >= 0)
    {
        auto& old = states[static_cast<std::size_t> (current)];
        auto& oldSlot = slots[static_cast<std::size_t> (current)];
        old.state = SlotState::retiring;
        // The old slot may retire only after its input fade has ended and its longest buffer has
        // run through.
        old.retireNotBefore = counter + old.longestDelay + fadeLength;
        old.bridgeFadeNotBefore = counter + oldSlot.bridgeBufferNeed() + fadeLength;
        old.quietFor = old.inputClosedFor = old.outputQuietFor = 0;
        oldSlot.fdn().setSilenceDetector (true, kQuietLevel);
        if (soundResumes)
            old.input.rest (0.0);
        else
            old.input.start (0.0, fadeLength, 0);
        // The old tail fades over a quarter of its decay, at least 0.25 s: a 2 s decay at 48 kHz
        // gives 24000 samples. The fade starts only once the new room can first sound.
        const auto fadeSamples = std::max (1LL, std::llround (std::max (0.25, old.decaySeconds / 4.0) * sampleRate));
        old.output.start (0.0, static_cast<int> (std::min<long long> (fadeSamples, std::numeric_limits<int>::max())),
                          earliestArrival (pendingDesign));
        old.tailFade = true;
    }
    current = chosen;
    lastStartTime = counter;
}

void LateRenderer::renderSlot (int j, const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals,
                               bool sounding) noexcept
{
    auto& s = states[static_cast<std::size_t> (j)];
    auto& slot = slots[static_cast<std::size_t> (j)];

    // The bridge fade is armed once, after the input is closed and the bridge buffer has had time
    // to empty.
    if (s.state == SlotState::retiring && s.input.restsAt (0.0) && counter >= s.bridgeFadeNotBefore && slot.bridgeRunning()
        && ! slot.bridgeFading())
        slot.armBridgeFade();

    const float* srcL = inL;
    const float* srcR = inR;
    float gatedL[rt::kChunk], gatedR[rt::kChunk];
    if (s.input.restsAt (1.0))
        s.inputClosedFor = 0;
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto g = static_cast<float> (s.input.step());
            gatedL[i] = g * inL[i];
            gatedR[i] = g * inR[i];
            // Counts consecutive samples with the input gate fully shut; any opening resets the
            // count to 0.
            s.inputClosedFor = s.input.restsAt (0.0) ? s.inputClosedFor + 1 : 0;
        }
        srcL = gatedL;
        srcR = gatedR;
    }

    float wetL[rt::kChunk], wetR[rt::kChunk];
    slot.process (srcL, srcR, wetL, wetR, n, flushDenormals);

    const bool unity = s.output.restsAt (1.0);
    // Nothing new replaces a retiring tail in silence: its fade holds where it is, unless the
    // room now playing rings shorter than that tail.
    const bool held = s.tailFade && ! sounding && ! (playingDecaySeconds() < s.decaySeconds);
    for (int i = 0; i < n; ++i)
    {
        float l = wetL[i], r = wetR[i];
        if (! unity)
        {
            const auto g = static_cast<float> (held ? s.output.value : s.output.step());
            l *= g;
            r *= g;
        }
        outL[i] += l;
        outR[i] += r;
        // Counts consecutive quiet samples after the gain is applied.
        s.outputQuietFor = std::abs (l) < kQuietLevel && std::abs (r) < kQuietLevel ? s.outputQuietFor + 1 : 0;
    }

    if (s.state != SlotState::retiring)
        return;
    // The minimum of the three counts means the FDN, the output and the closed input must all have
    // been quiet that long.
    s.quietFor = std::min ({ slot.fdn().silentCount(), s.outputQuietFor, s.inputClosedFor });
    if (s.input.restsAt (0.0) && ! s.quietFadeStarted && counter + n >= s.retireNotBefore
        && s.quietFor >= static_cast<std::int64_t> (slot.fdn().longestDelay()) + s.longestDelay)
    {
        // A short final fade replaces the tail fade unless the current fade already ends within
        // fadeLength. Clearing tailFade keeps it moving in silence.
        if (s.output.atRest() || s.output.length - s.output.position > fadeLength)
        {
            s.output.start (0.0, fadeLength, 0);
            s.tailFade = false;
            s.quietFadeStarted = true;
            s.quietFadeTime = counter + n;
        }
    }
    if (s.input.restsAt (0.0) && s.output.restsAt (0.0))
    {
        // Both ramps at 0 free the slot. Marking it dirty lets process pre-clear it before reuse.
        s = SlotStateRecord {};
        slot.fdn().setSilenceDetector (false);
        slot.markDirty();
    }
}

void LateRenderer::process (const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals) noexcept
{
    // Non-finite input samples are heard as silence, so one of them cannot ruin the tail.
    float check = 0.0f;
    for (int i = 0; i < n; ++i)
        check += (inL[i] - inL[i]) + (inR[i] - inR[i]);
    float safeL[rt::kChunk], safeR[rt::kChunk];
    if (check != 0.0f || std::isnan (check))
    {
        for (int i = 0; i < n; ++i)
        {
            safeL[i] = std::isfinite (inL[i]) ? inL[i] : 0.0f;
            safeR[i] = std::isfinite (inR[i]) ? inR[i] : 0.0f;
        }
        inL = safeL;
        inR = safeR;
    }

    for (int j = 0; j < kSlots; ++j)
        if (states[static_cast<std::size_t> (j)].state == SlotState::free && ! slots[static_cast<std::size_t> (j)].clean())
        {
            // At most one dirty free slot is pre-cleared per chunk, with a budget of 512 × n
            // (65536 at n = 128).
            slots[static_cast<std::size_t> (j)].preclear (512 * static_cast<std::int64_t> (n));
            break;
        }

    bool sounding = false, soundResumes = false;
    followInput (inL, inR, n, sounding, soundResumes);

    // Settling first means startPending compares against the newest decay the current slot has
    // adopted.
    settle();
    startPending (sounding, soundResumes);

    int busy = 0;
    for (const auto& s : states)
        busy += s.state != SlotState::free ? 1 : 0;
    // With one busy slot at unity gain in both ramps, no fading is in progress. The slot writes
    // straight into the outputs, skipping the quiet counters that only retiring slots use.
    if (busy == 1 && current >= 0)
    {
        const auto& s = states[static_cast<std::size_t> (current)];
        if (s.state != SlotState::free && s.input.restsAt (1.0) && s.output.restsAt (1.0))
        {
            slots[static_cast<std::size_t> (current)].process (inL, inR, outL, outR, n, flushDenormals);
            counter += n;
            return;
        }
    }

    std::fill (outL, outL + n, 0.0f);
    std::fill (outR, outR + n, 0.0f);
    // Each busy slot adds into the cleared outputs. counter advances only after all slots have
    // run, so every slot sees the chunk's start time.
    for (int j = 0; j < kSlots; ++j)
        if (states[static_cast<std::size_t> (j)].state != SlotState::free)
            renderSlot (j, inL, inR, outL, outR, n, flushDenormals, sounding);
    counter += n;
}
} // namespace qv::room
