#pragma once

#include "dsp/BandDesign.h"
#include "dsp/EqBandSettings.h"

#include <array>

namespace qv::room
{
// The equaliser's control interval: coefficients change only on this grid, and a band never
// processes more than this many samples at a time.
inline constexpr int kControlInterval = 32;

// One equaliser band of the band engine: two section sets (so a change of type can cross-fade
// from the old filter to the new one), the smoothed continuous settings and the fades.
// Audio thread only after construction; nothing here allocates.
class Band
{
public:
    enum class Transition
    {
        none,
        crossFade,
        fadeIn,
        fadeOut
    };

    // A designed filter with its states, and what it was designed for.
    struct SectionSet
    {
        SectionList list;
        // [section][channel][state]: transposed direct form II states per channel.
        std::array<std::array<std::array<double, 2>, 2>, SectionList::kMaxSections> states {};
        EqBandSettings designedFor;
        double designedSampleRate = 0.0;
        double designedGainScale = 0.0;
        bool designed = false; // false: nothing designed since the reset, never equal to any settings
    };

    // [audio] States zero, no transition, the first set active, both lists identity (a list
    // designed for another sample rate must never survive a prepare), smoothed values at the
    // defaults (1 kHz, 0 dB, Q 0.7071, shape 0.5).
    void reset() noexcept;

    // [audio] Designs `settings` into set `index`; the design is taken only when it is
    // realisable (isRealisable, the rule the EQ overlay draws by), else the set keeps its
    // sections and states. A taken design keeps the states (continuous change) unless
    // `clearStates`. Returns whether it was taken.
    bool designSet (int index, const EqBandSettings& settings, double sampleRate, double gainScale,
                    bool clearStates) noexcept;

    // [audio] Whether the active set was designed for exactly these settings, rate and scale
    // (bitwise for the doubles, so a NaN never matches).
    bool activeMatches (const EqBandSettings& settings, double sampleRate, double gainScale) const noexcept;

    // [audio] Starts a linear fade of `lengthSamples` (at least 1) in the given mode.
    void startTransition (Transition mode, int lengthSamples) noexcept;

    // [audio] Filters n <= kControlInterval samples in place by the band's transition mode.
    // With one channel, `right` is null and every band filters the single channel.
    void process (float* left, float* right, int n) noexcept;

    // [audio] Resets the band when any filter state stopped being finite; returns whether it did.
    bool resetIfNotFinite() noexcept;

    bool runs() const noexcept { return transition != Transition::none || isActive (settings); }
    static bool isActive (const EqBandSettings& s) noexcept { return s.on && ! s.bypass; }

    // Plain data, driven by EqEngine.
    EqBandSettings settings;     // of the last applied parameter block
    double smoothedFrequencyHz = 1000.0;
    double smoothedGainDb = 0.0;
    double smoothedQ = 0.7071;
    double smoothedShape = 0.5;
    std::array<SectionSet, 2> sets {};
    int activeSet = 0;
    Transition transition = Transition::none;
    int remaining = 0;
    int length = 0;
    // Stereo cascades of 2, 4, 6 or 8 sections run in AVX (the same bits); set by the engine
    // from the processor's features, kept by reset.
    bool wideCascades = false;

    // [audio] Whether process would run only the active set's sections on both channels alike
    // (no fade, stereo routing), so that a run of such bands may go sample by sample through all
    // of them (runSteadyStereo) with the same results.
    bool steadyStereo() const noexcept
    {
        return transition == Transition::none && sets[static_cast<size_t> (activeSet)].designedFor.mode == 0;
    }

    // [audio] Bands that are all steadyStereo, in order, over n <= kControlInterval samples in
    // place: each sample passes every band's sections in double precision and is rounded to float
    // between bands, exactly as band after band would. The few sections' recursions overlap
    // instead of each band waiting on its own. False, with nothing done, when the bands hold more
    // than six sections: longer passes keep too much in flight per sample and run slower.
    static bool runSteadyStereo (Band* const* bands, int count, float* left, float* right, int n) noexcept;

private:
    static void runSet (SectionSet& set, const float* inLeft, const float* inRight, double* outLeft,
                        double* outRight, int n, bool wide) noexcept;
};
} // namespace qv::room
