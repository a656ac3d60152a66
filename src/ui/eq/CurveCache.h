#pragma once

#include "dsp/BandDesign.h"
#include "ui/eq/EqBands.h"

#include <array>

namespace qv::room::ui
{
// The EQ plot's response curves over 1,024 logarithmic frequencies from 10 Hz to the plot's
// upper frequency, computed with the wet equaliser's own band design and acceptance rule: each
// band's own response and the equaliser's combined one, in dB. Recomputed only when a band, the
// power switch or the sample rate changed, and then only the bands that changed. Plain data, no
// allocation; message thread.
class CurveCache
{
public:
    static constexpr int kPoints = 1024;

    // Recomputes what changed; returns whether anything was recomputed.
    bool update (const std::array<BandState, kNumEqBands>& newBands, bool newEqOn, double newSampleRate) noexcept;

    // Whether the band is on, not bypassed and its design realisable, so that the equaliser plays
    // it. A band that is on and not bypassed but cannot be realised is drawn as not heard: flat.
    bool isHeard (int band) const noexcept { return heard[(size_t) band]; }
    bool isUnrealisable (int band) const noexcept;

    std::array<BandState, kNumEqBands> bands {};
    bool eqOn = true;
    bool valid = false;
    double sampleRate = 48000.0;
    std::array<double, kPoints> frequencies {};
    std::array<std::array<float, kPoints>, kNumEqBands> bandDb {};
    std::array<float, kPoints> combinedDb {};

private:
    void computeBand (int band) noexcept;

    std::array<bool, kNumEqBands> heard {};
    std::array<UnitCirclePoint, kPoints> points {};
};
} // namespace qv::room::ui
