// Preparing, grading, loading and clearing a late slot.
#include "engine/LateSlot.h"
#include "engine/ResidentMemory.h"
#include "engine/CpuFeatures.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::room
{
namespace
{
// Doubles from 1 until the length reaches `needed`, so 1000 gives 1024 and anything up to 1 gives
// 1; the ring indices in process and runBridge rely on this power of two to wrap with `& (length -
// 1)`.
int powerOfTwoAtLeast (std::int64_t needed) noexcept
{
    std::int64_t length = 1;
    while (length < needed)
        length <<= 1;
    return static_cast<int> (length);
}

// Compares with ==, so a NaN never matches and +0 matches -0; only the first `count` entries are
// looked at.
template <typename A>
bool floatsEqual (const A& a, const A& b, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! (a[static_cast<std::size_t> (i)] == b[static_cast<std::size_t> (i)]))
            return false;
    return true;
}
} // namespace

// Sizes every ring from the rate and the seconds given, allocates them, and leaves the slot empty:
// no taps, no bridge, an equaliser with no stages and a coherence stage with no edges, until
// loadFresh.
void LateSlot::prepare (double rate, double tapSeconds, double fdnSeconds, double bridgeSeconds)
{
    sampleRate = rate;
    useAvx = avxAllowed();
    // For example, 0.5 s at 48000 Hz is 24000 samples plus the margin, rounded up to the next
    // power of two.
    tapLength = powerOfTwoAtLeast (static_cast<std::int64_t> (std::trunc (tapSeconds * rate)) + rt::kHistoryMargin);
    // Diffuser delays may be up to 2 ms: 96 samples at 48000 Hz, at least 1.
    diffuserCap = static_cast<int> (std::max (1.0, std::ceil (0.002 * rate)));
    bridgeLength = powerOfTwoAtLeast (static_cast<std::int64_t> (std::trunc (bridgeSeconds * rate)) + rt::kHistoryMargin);
    // The tap cross-fade takes 40 ms (1920 samples at 48000 Hz) and the glides take 20 ms (960);
    // both are at least 1 sample, because readTaps divides by the fade length.
    tapFadeLength = static_cast<int> (std::max (1LL, std::llround (0.04 * rate)));
    glideLength = static_cast<int> (std::max (1LL, std::llround (0.02 * rate)));
    // About 1.495: the p for which (√0.5)^p equals 10^-0.225. readTaps passes it to
    // crossFadeWeights together with tapFadeLinear.
    tapFadeExponent = std::log (std::pow (10.0, -0.225)) / std::log (std::sqrt (0.5));

    for (auto& h : tapHistory)
        assignResident (h, static_cast<std::size_t> (tapLength));
    // Room past the longest delay for diffuseAvx's straight runs (they move back now and then).
    diffuserStride = diffuserCap + kDiffuserRunRoom;
    // Eight diffusers back to back, each `diffuserStride` floats: the longest delay plus the room
    // that diffuseAvx's straight runs need.
    assignResident (diffuserMemory, 8 * static_cast<std::size_t> (diffuserStride));
    for (std::size_t k = 0; k < diffusers.size(); ++k)
        diffusers[k] = { diffuserMemory.data() + k * static_cast<std::size_t> (diffuserStride), 0, 1, 0.6f };
    // Stays off until loadFresh has checked every delay.
    diffuseWide = false;
    // Six bands (mid then side, low/middle/high), each `bridgeLength` floats, in one block.
    assignResident (bridgeMemory, 6 * static_cast<std::size_t> (bridgeLength));
    for (std::size_t b = 0; b < bridgeBands.size(); ++b)
        bridgeBands[b] = bridgeMemory.data() + b * static_cast<std::size_t> (bridgeLength);
    network.prepare (rate, fdnSeconds);
    inputEq.prepare (rate);
    inputEq.loadFresh (nullptr, 0, nullptr, 0);

    taps[0] = taps[1] = taps[2] = TapSet {};
    tapFadeRemaining = 0;
    queuedSet = false;
    tapWritePosition = 0;
    bridgeOn = bridgeIsRunning = bridgeIsFading = false;
    bridgeNeed = 0;
    pulseCount.fill (0);
    const float zero[1] {};
    coherence.design (nullptr, 0, zero, zero, rate);
    bucket = 0.0;
    // The buffers were zeroed as they were allocated, so loadFresh and preclear have nothing to
    // clear yet.
    isClean = true;
    clearProgress = 0;
}

std::int64_t LateSlot::memoryFloats() const noexcept
{
    // The total that preclear must reach; it covers the same runs, in the same amounts, that
    // preclear walks through.
    return 2 * static_cast<std::int64_t> (tapLength) + static_cast<std::int64_t> (diffuserMemory.size())
           + static_cast<std::int64_t> (bridgeMemory.size()) + static_cast<std::int64_t> (network.memorySize());
}

bool LateSlot::fits (const rvb::room::LateDesign& d, bool checkFdnDelays) const noexcept
{
    // The tap count must fit the fixed arrays, and the tap history must hold the design's deepest
    // read.
    if (d.lateTapCount < 0 || d.lateTapCount > kMaxTaps || d.lateBufferNeed > tapLength)
        return false;
    if (d.bridgeOn && d.bridgeBufferNeed > bridgeLength)
        return false;
    // Each of the eight diffuser delays must lie in 1..diffuserCap.
    for (const auto& channel : d.diffuserDelay)
        for (const auto delay : channel)
            if (delay < 1 || delay > diffuserCap)
                return false;
    if (checkFdnDelays && ! network.delaysFit (d))
        return false;
    // Counts and indices that address fixed arrays: out of range means a corrupt record.
    const auto within = [] (int v, int lo, int hi) { return v >= lo && v <= hi; };
    if (! within (d.lateEqMidCount, 0, rvb::room::kMaxEqStages) || ! within (d.lateEqSideCount, 0, rvb::room::kMaxEqStages))
        return false;
    if (! within (d.fdnSectionCount, 0, rvb::room::kMaxFdnSections))
        return false;
    // Every injection index must name a line from 0 to 15, including the slots past lateTapCount.
    for (int t = 0; t < kMaxTaps; ++t)
        if (! within (d.injectMid[static_cast<std::size_t> (t)], 0, 15) || ! within (d.injectSide[static_cast<std::size_t> (t)], 0, 15))
            return false;
    if (d.bridgeOn && (! within (d.bridgeEqMidCount, 0, rvb::room::kMaxEqStages) || ! within (d.bridgeEqSideCount, 0, rvb::room::kMaxEqStages)))
        return false;
    // The band count must be one more than the edge count: 2 edges give 3 bands.
    if (! within (d.coherenceEdgeCount, 0, CrossoverBank::kMaxEdges) || d.coherenceBandCount != d.coherenceEdgeCount + 1)
        return false;
    return true;
}

// Entries past the count stay zero, and sameTaps compares only the first `count`.
LateSlot::TapSet LateSlot::tapSetOf (const rvb::room::LateDesign& d) noexcept
{
    TapSet s;
    s.count = std::clamp (d.lateTapCount, 0, kMaxTaps);
    for (int t = 0; t < s.count; ++t)
    {
        const auto ti = static_cast<std::size_t> (t);
        s.delay[ti] = d.lateTapDelay[ti];
        s.interp[ti] = d.lateTapInterp[ti];
        s.gain[ti] = d.lateTapGain[ti];
    }
    return s;
}

bool LateSlot::sameTaps (const TapSet& a, const TapSet& b) noexcept
{
    if (a.count != b.count)
        return false;
    for (int t = 0; t < a.count; ++t)
    {
        const auto ti = static_cast<std::size_t> (t);
        if (a.delay[ti] != b.delay[ti] || ! (a.gain[ti] == b.gain[ti]) || ! floatsEqual (a.interp[ti], b.interp[ti], 4))
            return false;
    }
    return true;
}

// The set the slot will end on: the queued one, else the incoming one while a fade runs, else the
// current one. New designs are compared against this and not against what is audible now.
const LateSlot::TapSet& LateSlot::latestTaps() const noexcept
{
    return queuedSet ? taps[2] : tapFadeRemaining > 0 ? taps[1] : taps[0];
}

// The fade counts as linear only when both sets have the same count, delays and interpolators, so
// that only the gains differ.
void LateSlot::startTapFade() noexcept
{
    const TapSet& a = taps[0];
    const TapSet& b = taps[1];
    bool linear = a.count == b.count;
    for (int t = 0; linear && t < a.count; ++t)
    {
        const auto ti = static_cast<std::size_t> (t);
        linear = a.delay[ti] == b.delay[ti] && floatsEqual (a.interp[ti], b.interp[ti], 4);
    }
    tapFadeLinear = linear;
    // readTaps counts this down by one per sample.
    tapFadeRemaining = tapFadeLength;
}

// The checks run from most to least drastic, so the first difference found decides the grade.
int LateSlot::compatibility (const rvb::room::LateDesign& d, bool ignoreDelays) const noexcept
{
    if (! fits (d, ! ignoreDelays))
        return 3;
    // The input equaliser's stage count is fixed when the slot starts: a longer chain needs a
    // slot of its own (in place it would keep its old stages).
    if (std::max (d.lateEqMidCount, d.lateEqSideCount) > inputEq.stageCount())
        return 3;
    for (int i = 0; i < Fdn16::kLines; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        if (! ignoreDelays && d.fdnDelay[ii] != network.delay (i))
            return 3;
    }
    if (! network.sameTopology (d))
        return 3;
    // loadFresh gives every diffuser the same gain, so diffuser 0 stands for all eight.
    if (! (d.diffuserGain == diffusers[0].gain))
        return 3;
    for (int k = 0; k < 8; ++k)
        if (d.diffuserDelay[static_cast<std::size_t> (k / 4)][static_cast<std::size_t> (k % 4)] != diffusers[static_cast<std::size_t> (k)].delay)
            return 3;
    if (d.bridgeOn != bridgeOn)
        return 3;
    if (bridgeOn)
    {
        if (d.bridgeEqMidCount != bridgeChainCount[0] || d.bridgeEqSideCount != bridgeChainCount[1])
            return 3;
        if (d.bridgeSplitHz != bridgeSplitHz)
            return 3;
        // Compared byte for byte with the copy kept at loadFresh, because bridgeChain itself holds
        // the running s1/s2 states.
        if (std::memcmp (d.bridgeEqMid.data(), bridgeChainDesign[0].data(), sizeof (d.bridgeEqMid)) != 0
            || std::memcmp (d.bridgeEqSide.data(), bridgeChainDesign[1].data(), sizeof (d.bridgeEqSide)) != 0)
            return 3;
        for (int list = 0; list < rvb::room::kPulseLists; ++list)
        {
            const auto li = static_cast<std::size_t> (list);
            // Clamped the same way as in loadFresh, so an over-long count still matches the stored
            // one.
            const int count = std::clamp (d.pulseCount[li], 0, rvb::room::kMaxPulses);
            if (count != pulseCount[li])
                return 3;
            for (int p = 0; p < count; ++p)
            {
                const auto pi = static_cast<std::size_t> (p);
                const auto& pulse = pulses[li][pi];
                if (d.pulseDelay[li][pi] != pulse.delay
                    || std::memcmp (d.pulseGain[li][pi].data(), pulse.gain.data(), sizeof (pulse.gain)) != 0)
                    return 3;
            }
        }
    }
    if (d.coherenceEdgeCount != coherence.edgeCount())
        return 3;
    for (int e = 0; e < coherence.edgeCount(); ++e)
        if (d.coherenceEdgeHz[static_cast<std::size_t> (e)] != coherence.edgeHz (e))
            return 3;

    // Taps, network coefficients and coherence targets can change in place, through a fade or a
    // glide.
    if (! sameTaps (tapSetOf (d), latestTaps()) || ! network.coefficientsEqual (d)
        || coherence.targetsDiffer (d.coherenceCos.data(), d.coherenceSin.data()))
        return 2;
    if (! inputEq.matches (d.lateEqMid.data(), d.lateEqMidCount, d.lateEqSide.data(), d.lateEqSideCount))
        return 1;
    return 0;
}

bool LateSlot::loadFresh (const rvb::room::LateDesign& d) noexcept
{
    // A design that does not fit leaves every member untouched.
    if (! fits (d))
        return false;

    network.loadFresh (d, isClean);

    taps[0] = tapSetOf (d);
    taps[1] = taps[2] = TapSet {};
    tapFadeRemaining = 0;
    queuedSet = false;
    bucket = d.decayBucket;

    inputEq.loadFresh (d.lateEqMid.data(), d.lateEqMidCount, d.lateEqSide.data(), d.lateEqSideCount);

    for (int k = 0; k < 8; ++k)
    {
        auto& ap = diffusers[static_cast<std::size_t> (k)];
        ap.delay = d.diffuserDelay[static_cast<std::size_t> (k / 4)][static_cast<std::size_t> (k % 4)];
        ap.gain = d.diffuserGain;
        ap.position = 0;
    }
    // The AVX path needs all eight delays to be at least 8; one shorter delay sends every diffuser
    // to process's per-diffuser loop.
    diffuseWide = useAvx && std::all_of (diffusers.begin(), diffusers.end(), [] (const Allpass& ap) { return ap.delay >= 8; });
    // In the straight-run layout, sample i reads from position + i - delay, so starting at `delay`
    // makes the first read land on the zeroed stretch at the start of the buffer.
    if (diffuseWide) // the write position of a straight run, the zeroed delay behind it
        for (auto& ap : diffusers)
            ap.position = ap.delay;

    bridgeOn = d.bridgeOn;
    bridgeIsRunning = d.bridgeOn;
    bridgeIsFading = false;
    bridgeFadePosition = -1;
    bridgeQuietCount = 0;
    bridgeNeed = d.bridgeOn ? d.bridgeBufferNeed : 0;
    bridgeWritePosition = 0;
    if (d.bridgeOn)
    {
        // The stages are copied from the design, their states are zeroed, and the design copy is
        // kept for compatibility's comparison.
        bridgeChainCount = { d.bridgeEqMidCount, d.bridgeEqSideCount };
        bridgeChainDesign = { d.bridgeEqMid, d.bridgeEqSide };
        bridgeChain = bridgeChainDesign;
        for (auto& chain : bridgeChain)
            for (auto& st : chain)
                st.s1 = st.s2 = 0.0f;
        bridgeSplitHz = d.bridgeSplitHz;
        bridgeSplit.design (d.bridgeSplitHz.data(), 2, 4, sampleRate);
        for (int list = 0; list < rvb::room::kPulseLists; ++list)
        {
            const auto li = static_cast<std::size_t> (list);
            pulseCount[li] = std::clamp (d.pulseCount[li], 0, rvb::room::kMaxPulses);
            for (int p = 0; p < pulseCount[li]; ++p)
            {
                const auto pi = static_cast<std::size_t> (p);
                pulses[li][pi].delay = d.pulseDelay[li][pi];
                pulses[li][pi].gain = d.pulseGain[li][pi];
            }
        }
    }
    else
    {
        pulseCount.fill (0);
    }

    coherence.design (d.coherenceEdgeHz.data(), d.coherenceEdgeCount, d.coherenceCos.data(), d.coherenceSin.data(), sampleRate);

    // Memory is zeroed here only when it is not known to be clean already; the network is told
    // through isClean in its own loadFresh.
    tapWritePosition = 0;
    if (! isClean)
    {
        for (auto& h : tapHistory)
            std::fill (h.begin(), h.end(), 0.0f);
        std::fill (diffuserMemory.begin(), diffuserMemory.end(), 0.0f);
        std::fill (bridgeMemory.begin(), bridgeMemory.end(), 0.0f);
    }
    // The slot is in use now, so any reuse needs a full preclear pass first.
    isClean = false;
    clearProgress = 0;
    return true;
}

bool LateSlot::load (const rvb::room::LateDesign& d, bool allowDelayChange) noexcept
{
    // allowDelayChange is passed as ignoreDelays, so FDN delay differences grade 2 and not 3.
    const int c = compatibility (d, allowDelayChange);
    if (c == 3)
        return false;
    if (c == 0)
        return true;
    // Grades 1 and 2 both reach this point, so the equaliser is updated in either case.
    if (! inputEq.matches (d.lateEqMid.data(), d.lateEqMidCount, d.lateEqSide.data(), d.lateEqSideCount))
        inputEq.update (d.lateEqMid.data(), d.lateEqMidCount, d.lateEqSide.data(), d.lateEqSideCount);
    if (c == 1)
        return true;

    if (! network.coefficientsEqual (d))
        network.load (d, allowDelayChange, glideLength);
    if (coherence.targetsDiffer (d.coherenceCos.data(), d.coherenceSin.data()))
        coherence.glideTo (d.coherenceCos.data(), d.coherenceSin.data(), glideLength);
    const TapSet wanted = tapSetOf (d);
    // With no fade running, the new set starts fading in at once. During a fade it waits in
    // taps[2], replacing any set already queued; readTaps starts it when the current fade ends.
    if (! sameTaps (wanted, latestTaps()))
    {
        if (tapFadeRemaining <= 0)
        {
            taps[1] = wanted;
            startTapFade();
        }
        else
        {
            taps[2] = wanted;
            queuedSet = true;
        }
    }
    return true;
}

// Clears the memory in bounded pieces across calls. clearProgress is one offset through the runs
// laid end to end: with 65536-float tap rings and count 100000, one call clears all of the first
// ring and 34464 floats of the second, and the next call resumes at that point.
bool LateSlot::preclear (std::int64_t count) noexcept
{
    if (isClean)
        return true;
    // The delay memory in a fixed order: tap history, diffusers, bridge bands, FDN lines.
    const std::pair<float*, std::int64_t> runs[] {
        { tapHistory[0].data(), static_cast<std::int64_t> (tapHistory[0].size()) },
        { tapHistory[1].data(), static_cast<std::int64_t> (tapHistory[1].size()) },
        { diffuserMemory.data(), static_cast<std::int64_t> (diffuserMemory.size()) },
        { bridgeMemory.data(), static_cast<std::int64_t> (bridgeMemory.size()) },
        { network.memory(), static_cast<std::int64_t> (network.memorySize()) },
    };
    std::int64_t start = 0;
    for (const auto& [data, size] : runs)
    {
        if (count <= 0)
            break;
        const std::int64_t end = start + size;
        if (clearProgress < end)
        {
            const std::int64_t from = clearProgress - start;
            const std::int64_t take = std::min (count, size - from);
            std::fill (data + from, data + from + take, 0.0f);
            clearProgress += take;
            count -= take;
        }
        start = end;
    }
    // Clean only once the offset reaches the full total; a smaller count just leaves the work
    // partly done.
    if (clearProgress >= memoryFloats())
        isClean = true;
    return isClean;
}

// Restarts from the first run and clears everything in one call, which leaves isClean true.
void LateSlot::clearAll() noexcept
{
    isClean = false;
    clearProgress = 0;
    preclear (memoryFloats());
}

void LateSlot::armBridgeFade() noexcept
{
    bridgeIsFading = true;
    // -1 makes runBridge wait for quiet (50 ms: 2400 samples at 48000 Hz) before the 10 ms fade
    // (480 samples) starts.
    bridgeFadePosition = -1;
    bridgeQuietCount = 0;
    bridgeFadeLength = static_cast<int> (std::max (1LL, std::llround (0.01 * sampleRate)));
    bridgeQuietLimit = std::llround (0.05 * sampleRate);
}

bool LateSlot::settled() const noexcept
{
    // True only when no tap fade is running, no set is queued, and the coherence, equaliser and
    // network changes have all finished.
    return tapFadeRemaining <= 0 && ! queuedSet && ! coherence.gliding() && ! inputEq.changing() && ! network.gliding();
}
} // namespace qv::room
