#pragma once

#include "design/RoomDesignRT.h"
#include "engine/DirectPath.h"
#include "engine/EarlyFieldRenderer.h"
#include "engine/LateRenderer.h"
#include "engine/OutputStage.h"
#include "engine/PostEqHook.h"
#include "rt/RealtimeLimits.h"

#include <cstdint>

namespace qv::room
{
// Capacity of the renderers, in seconds, as the engine host prepares them.
struct RendererCapacity
{
    double earlyHistoryS = 0.6;
    double earlyAllpassS = 0.03;
    double lateBufferS = 0.6;
    double lateEqS = 0.14;
    double lateBridgeS = 0.5;
    double directS = 0.25;
};

// The real-time half of the engine: renders host blocks in chunks of at most 128 samples that
// never cross the renderer's 128-sample grid, and installs staged designs at control-interval
// boundaries. Everything but prepare runs on the audio thread, takes no lock and allocates nothing.
class RoomRenderer
{
public:
    // [preparing thread] Sizes every renderer for the rate; nothing is staged or installed.
    void prepare (double sampleRate, const RendererCapacity& capacity);

    // [preparing thread] Starts a design at once, without cross-fades, when its rate matches and
    // every part fits (early field, late slot, direct path, in this order); records it as
    // installed and restarts the sample counter. False leaves the renderer not to be used.
    bool installNow (const rvb::room::RoomDesignRT& design) noexcept;

    // [any] Whether installNow would take the design: its rate matches and every part fits.
    bool fits (const rvb::room::RoomDesignRT& design) const noexcept;

    // [audio] Nothing the renderer holds can still be heard: no input above -90 dB since the last
    // prepare, or for longer than the renderers and the slots in play can ring (buffer needs plus
    // 1.6 x the decay, as the tail length counts).
    bool atRest() const noexcept;

    // [audio] Keeps a full design for the next control boundary. Refused (false) unless it is
    // valid, for this rate and of the installed generation.
    bool stageFullDesign (const rvb::room::RoomDesignRT& design) noexcept;

    // [audio] The same for an early-only design.
    bool stageEarlyDesign (const rvb::room::EarlyDesignRT& design) noexcept;

    // [audio] Renders n samples of any length; input and output may be the same buffers.
    void render (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    // [preparing thread] The wet equaliser (may be null: no wet equalising).
    void setHook (rvb::room::PostEqHook* h) noexcept { hook = h; }

    // [audio] Output-stage settings (see OutputStage::setParams).
    void setOutputParams (const OutputParams& params, bool snap) noexcept { output.setParams (params, snap); }

    // Read-only state (audio thread, or any thread while no block runs).
    double sampleRate() const noexcept { return rate; }
    int controlInterval() const noexcept { return interval; }
    std::int64_t sampleCounter() const noexcept { return counter; }
    std::uint64_t installedEarlyHash() const noexcept { return earlyHash; }
    std::uint64_t installedRequestId() const noexcept { return requestId; }
    std::int32_t installedGeneration() const noexcept { return generation; }
    const LateRenderer& lateRenderer() const noexcept { return late; }
    const OutputStage& outputStage() const noexcept { return output; }

    // [any] 32 samples below 80 kHz, 64 below 150 kHz, else 128.
    static int controlIntervalFor (double sampleRate) noexcept;

private:
    void controlTick() noexcept;
    void renderChunk (const float* inL, const float* inR, float* outL, float* outR, int m, bool onGrid) noexcept;

    double rate = 48000.0;
    int interval = 32;
    std::int64_t historySamples = 0; // the longest the early field and direct path hold input
    std::int64_t counter = 0;
    std::uint64_t earlyHash = 0;
    std::uint64_t requestId = 0;
    std::int32_t generation = 0;
    rvb::room::RoomDesignRT stagedFull {};
    rvb::room::EarlyDesignRT stagedEarly {};
    std::uint64_t stageCounter = 0;
    std::uint64_t stagedFullStamp = 0;
    std::uint64_t stagedEarlyStamp = 0;
    bool fullStaged = false;
    bool earlyStaged = false;
    EarlyFieldRenderer earlyField;
    LateRenderer late;
    DirectPath direct;
    rvb::room::PostEqHook* hook = nullptr;
    OutputStage output;
};
} // namespace qv::room
