#include "dsp/EqEngine.h"

#include <bit>
#include <cmath>

namespace qv::room
{
EqEngine::EqEngine()
{
    for (auto& g : groups)
        g = std::make_unique<std::array<Band, kBandsPerGroup>>();
    prepare (sampleRate, channelCount);
}

void EqEngine::prepare (double sampleRateHz, int channels) noexcept
{
    sampleRate = sampleRateHz > 0.0 && std::isfinite (sampleRateHz) ? sampleRateHz : 48000.0;
    channelCount = channels == 1 ? 1 : 2;
    const double smoothingSamples = smoothingMs / 1000.0 * sampleRate;
    smoothingCoeff = smoothingMs <= 0.0 ? 1.0 : 1.0 - std::exp (-double (kControlInterval) / smoothingSamples);
    fadeLength = static_cast<int> (std::max (1LL, std::llround (0.025 * sampleRate)));
    reset();
}

void EqEngine::reset() noexcept
{
    for (int i = 0; i < kMaxBands; ++i)
        band (i).reset();
    current = EqParamBlock {};
    settledBands = 0;
    findRunningBands();
    firstBlock = true;
    controlPosition = 0;
    smoothedGainDb = 0.0;
    outputGain = 1.0;
}

void EqEngine::findRunningBands() noexcept
{
    runningBands = 0;
    for (int i = 0; i < kMaxBands; ++i)
        if (band (i).runs())
            runningBands |= 1u << i;
}

// Calls f (index, band) for each running band, in index order.
template <typename F>
static void forEachBit (std::uint32_t bits, F&& f) noexcept
{
    while (bits != 0)
    {
        f (std::countr_zero (bits));
        bits &= bits - 1;
    }
}

void EqEngine::pushParams (const EqParamBlock& block) noexcept
{
    auto& slot = params.writeSlot();
    slot.item = block;
    slot.seq = pushedBlocks.load (std::memory_order_relaxed) + 1; // this thread is the only writer
    params.publish();
    pushedBlocks.fetch_add (1, std::memory_order_relaxed);
}

void EqEngine::snapSmoothed (Band& b, const EqBandSettings& s) noexcept
{
    b.smoothedFrequencyHz = s.frequencyHz;
    b.smoothedGainDb = s.gainDb;
    b.smoothedQ = s.q;
    b.smoothedShape = s.shape;
}

void EqEngine::applyBand (Band& b, const EqBandSettings& next, double gainScale) noexcept
{
    const EqBandSettings& prev = b.settings;
    const bool wasActive = Band::isActive (prev);
    const bool isActive = Band::isActive (next);
    const int other = 1 - b.activeSet;

    if (firstBlock)
    {
        snapSmoothed (b, next);
        if (isActive)
            b.designSet (b.activeSet, next, sampleRate, gainScale, true);
        return;
    }

    if (wasActive && ! isActive)
    {
        if (b.transition == Band::Transition::fadeIn)
        {
            // Turn the fade round where it stands, so the output stays continuous.
            b.transition = Band::Transition::fadeOut;
            b.remaining = b.length - b.remaining;
            return;
        }
        if (b.transition == Band::Transition::crossFade)
            b.activeSet = other; // rare: switched off inside a type change; finish it at once
        b.startTransition (Band::Transition::fadeOut, fadeLength);
        return;
    }

    if (! wasActive && isActive)
    {
        snapSmoothed (b, next);
        if (b.transition == Band::Transition::fadeOut)
        {
            // Still audible while fading out: turn the fade round and keep the states when the
            // structure is the same (the redesign keeps the change continuous).
            const auto& d = b.sets[static_cast<size_t> (b.activeSet)].designedFor;
            const bool sameStructure = d.type == next.type && d.mode == next.mode && d.slopeDbPerOct == next.slopeDbPerOct;
            b.designSet (b.activeSet, next, sampleRate, gainScale, ! sameStructure);
            b.transition = Band::Transition::fadeIn;
            b.remaining = b.length - b.remaining;
            return;
        }
        b.designSet (b.activeSet, next, sampleRate, gainScale, true);
        b.startTransition (Band::Transition::fadeIn, fadeLength);
        return;
    }

    if (wasActive && isActive
        && (prev.type != next.type || prev.mode != next.mode || prev.slopeDbPerOct != next.slopeDbPerOct))
    {
        snapSmoothed (b, next);
        if (b.transition == Band::Transition::fadeIn)
        {
            b.designSet (b.activeSet, next, sampleRate, gainScale, true);
            return;
        }
        // Within a running cross-fade the incoming set is replaced and the fade restarts from
        // the old set, which is still the active one. A refused design leaves the band playing
        // what it plays rather than fading to an outdated set.
        if (b.designSet (other, next, sampleRate, gainScale, true))
            b.startTransition (Band::Transition::crossFade, fadeLength);
    }
    // Any other change goes through the smoothing and the redesign of the control step.
}

void EqEngine::applyBlock (const EqParamBlock& block) noexcept
{
    current.gainScale = block.gainScale;
    for (int i = 0; i < kMaxBands; ++i)
    {
        Band& b = band (i);
        const auto& next = block.bands[static_cast<size_t> (i)];
        applyBand (b, next, block.gainScale);
        b.settings = next;
    }
    current = block;
    settledBands = 0;
    findRunningBands();
    if (firstBlock)
    {
        smoothedGainDb = block.outputGainDb;
        outputGain = std::pow (10.0, smoothedGainDb / 20.0);
    }
    firstBlock = false;
}

void EqEngine::controlStep() noexcept
{
    if (const auto& slot = params.take(); slot.seq != appliedSeq)
    {
        appliedSeq = slot.seq;
        applyBlock (slot.item);
    }
    else if (firstBlock)
    {
        applyBlock (current); // no block yet: start from the defaults
    }

    // Each smoothed value moves a fixed fraction of the way per control interval. A value that
    // stopped being finite restarts at its target instead of staying poisoned for good.
    const double b = smoothingCoeff;
    auto smooth = [b] (double& value, double target) noexcept
    {
        if (value != target)
            value = std::isfinite (value) ? value + (target - value) * b : target;
    };

    // A settled band would neither move nor be redesigned: it is skipped.
    forEachBit (runningBands & ~(skipSettled ? settledBands : 0u), [&] (int i) {
        Band& bd = band (i);
        if (! Band::isActive (bd.settings))
            return;
        smooth (bd.smoothedFrequencyHz, bd.settings.frequencyHz);
        smooth (bd.smoothedGainDb, bd.settings.gainDb);
        smooth (bd.smoothedQ, bd.settings.q);
        smooth (bd.smoothedShape, bd.settings.shape);

        if (bd.transition != Band::Transition::none)
            return;
        EqBandSettings s = bd.settings;
        s.frequencyHz = bd.smoothedFrequencyHz;
        s.gainDb = bd.smoothedGainDb;
        s.q = bd.smoothedQ;
        s.shape = bd.smoothedShape;
        if (! bd.activeMatches (s, sampleRate, current.gainScale))
            bd.designSet (bd.activeSet, s, sampleRate, current.gainScale, false);
        else if (s.frequencyHz == bd.settings.frequencyHz && s.gainDb == bd.settings.gainDb && s.q == bd.settings.q
                 && s.shape == bd.settings.shape)
            settledBands |= 1u << i;
    });

    const double previousDb = smoothedGainDb;
    smooth (smoothedGainDb, current.outputGainDb);
    if (smoothedGainDb != previousDb)
        outputGain = std::pow (10.0, smoothedGainDb / 20.0);
}

void EqEngine::process (float* const* channels, int numChannels, int n) noexcept
{
    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr;

    for (int done = 0; done < n;)
    {
        if (controlPosition == 0)
            controlStep();

        const int len = std::min (n - done, kControlInterval - controlPosition);
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;

        // Steady stereo bands go through in one pass; otherwise band after band.
        Band* steady[kMaxBands];
        int steadyCount = 0;
        bool allSteady = r != nullptr && fuseSteadyBands;
        forEachBit (runningBands, [&] (int i) {
            Band& bd = band (i);
            steady[steadyCount++] = &bd;
            allSteady = allSteady && bd.steadyStereo();
        });
        if (allSteady && steadyCount > 0 && Band::runSteadyStereo (steady, steadyCount, l, r, len))
        {
            forEachBit (runningBands, [&] (int i) {
                Band& bd = band (i);
                if (bd.resetIfNotFinite())
                    settledBands &= ~(1u << i);
                if (! bd.runs())
                    runningBands &= ~(1u << i);
            });
        }
        else
        {
            forEachBit (runningBands, [&] (int i) {
                Band& bd = band (i);
                bd.process (l, r, len);
                if (bd.resetIfNotFinite())
                    settledBands &= ~(1u << i);
                if (! bd.runs())
                    runningBands &= ~(1u << i);
            });
        }

        if (std::abs (outputGain - 1.0) > 1e-12)
        {
            const auto g = static_cast<float> (outputGain);
            for (int i = 0; i < len; ++i)
                l[i] *= g;
            if (r != nullptr)
                for (int i = 0; i < len; ++i)
                    r[i] *= g;
        }

        controlPosition = (controlPosition + len) % kControlInterval;
        done += len;
    }
}
} // namespace qv::room
