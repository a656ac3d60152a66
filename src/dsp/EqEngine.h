#pragma once

#include "dsp/Band.h"
#include "dsp/EqBandSettings.h"
#include "rt/Mailbox.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace qv::room
{
// One complete set of band settings for the engine. Entries a block does not set stay default
// (off, bell, 1 kHz, 0 dB, Q 0.7071).
struct EqParamBlock
{
    static constexpr int kMaxBands = 24;

    std::array<EqBandSettings, kMaxBands> bands {};
    double outputGainDb = 0.0;
    double gainScale = 1.0; // handed to designBand
};

// A cascade of up to 24 bands with smoothed continuous settings, cross-faded type changes and
// faded switching. Settings arrive through a three-slot parameter mailbox (one writer, one reader
// thread; here both are the audio thread) and take effect on a 32-sample control grid.
class EqEngine
{
public:
    static constexpr int kMaxBands = EqParamBlock::kMaxBands;

    // [message] Allocates the bands; no other method allocates.
    EqEngine();

    // [audio, during prepare] Sets the rate and channel count and resets. No allocation.
    void prepare (double sampleRateHz, int channels) noexcept;

    // [audio] Every band's states zero, no transition, identity designs, smoothed values and
    // current parameters at their defaults; the next block is applied as a first block.
    void reset() noexcept;

    // [audio, the single writer] Publishes a parameter block; the engine takes the newest at its
    // next control boundary.
    void pushParams (const EqParamBlock& block) noexcept;

    // [audio, the single reader] Filters n samples (any n) of 1 or 2 channels in place.
    void process (float* const* channels, int channelCount, int n) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // [any] Parameter blocks published so far (for checking that unchanged settings cost nothing).
    std::uint64_t getParamBlocksPushed() const noexcept { return pushedBlocks.load (std::memory_order_relaxed); }

    // [audio] Read access for tests and diagnostics.
    const Band& getBand (int index) const noexcept { return band (index); }

    // [audio] Whether steady stereo bands run in one pass (the default) or band after band; the
    // two give the same bits (for comparing them).
    void setOnePassForSteadyBands (bool on) noexcept { fuseSteadyBands = on; }

    // [audio] Whether the control step skips settled bands (the default) or looks at every band
    // every interval; the two give the same bits (for comparing them).
    void setSkipSettledBands (bool on) noexcept { skipSettled = on; }

    // [audio, or before use] Lets stereo cascades of 2, 4, 6 or 8 sections run in AVX (the same
    // bits); off by default. Only for a processor with AVX.
    void setWideCascades (bool on) noexcept
    {
        for (int i = 0; i < kMaxBands; ++i)
            band (i).wideCascades = on;
    }

private:
    static constexpr int kBandsPerGroup = 6;

    // Inline: the control step and the band loop ask for every band every 32 samples.
    Band& band (int index) noexcept
    {
        return (*groups[static_cast<size_t> (index / kBandsPerGroup)])[static_cast<size_t> (index % kBandsPerGroup)];
    }
    const Band& band (int index) const noexcept
    {
        return (*groups[static_cast<size_t> (index / kBandsPerGroup)])[static_cast<size_t> (index % kBandsPerGroup)];
    }

    void controlStep() noexcept;
    void applyBlock (const EqParamBlock& block) noexcept;
    void applyBand (Band& b, const EqBandSettings& next, double gainScale) noexcept;
    static void snapSmoothed (Band& b, const EqBandSettings& s) noexcept;
    void findRunningBands() noexcept;

    std::array<std::unique_ptr<std::array<Band, kBandsPerGroup>>, kMaxBands / kBandsPerGroup> groups;

    double sampleRate = 48000.0;
    int channelCount = 2;
    double smoothingMs = 15.0;
    double smoothingCoeff = 1.0;
    int fadeLength = 1200;

    EqParamBlock current;
    // Bit i: band i is on or still fading. Only a new parameter block starts a band, so the set
    // is found again there and loses a band when its fade ends; the loops skip every other band.
    std::uint32_t runningBands = 0;
    // Bit i: band i's smoothed values are its settings and its active set is designed for them,
    // with no transition; the control step skips it. Only a new block or a reset band clears it.
    std::uint32_t settledBands = 0;
    bool skipSettled = true;
    bool fuseSteadyBands = true;
    static_assert (kMaxBands <= 32);
    bool firstBlock = true;
    int controlPosition = 0;
    double smoothedGainDb = 0.0;
    double outputGain = 1.0;

    rt::Mailbox<EqParamBlock> params;
    std::uint64_t appliedSeq = 0; // reader only: the sequence of the block applied last
    std::atomic<std::uint64_t> pushedBlocks { 0 };
};
} // namespace qv::room
