#pragma once

#include "design/RoomDesignRT.h"
#include "engine/DesignRequest.h"
#include "engine/PostEqHook.h"
#include "settings/EngineParams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>

namespace qv::room
{
class WetTap;
class RoomRenderer;

// Replaceable parts of the design jobs. Empty members use the room solver (designRoom,
// designEarly) and std::thread; tests put slow, failing or throwing designs here. The job around
// them still sets the floating-point modes, catches exceptions and stamps request ids.
struct DesignHooks
{
    // [worker / preparing thread / audio thread offline] Fills the design for the request at fs.
    std::function<bool (const DesignRequest&, double fs, rvb::room::RoomDesignRT&)> full;
    std::function<bool (const DesignRequest&, double fs, std::span<const std::uint32_t> laneIds,
                        rvb::room::EarlyDesignRT&)> early;
    // [preparing thread] Creates a worker thread running the body.
    std::function<std::thread (std::function<void()>)> startThread;
};

// The reverb engine as the processor sees it: renders blocks on the audio thread, posts design
// requests to its two design workers (full and early) when the room changes, stages their results
// and publishes the tail length. Offline, the design jobs run inside the audio call.
//
// Threads: process on the audio thread; prepare, release, setNonRealtime, the setters and the
// destructor on the host's preparing thread, never while a block runs; tailSeconds on any thread.
class RoomEngineHost
{
public:
    RoomEngineHost();
    explicit RoomEngineHost (DesignHooks hooks);
    ~RoomEngineHost();
    RoomEngineHost (const RoomEngineHost&) = delete;
    RoomEngineHost& operator= (const RoomEngineHost&) = delete;

    // [message/constructor] The analyser tap handed to the wet equaliser.
    void setWetTap (WetTap* tap) noexcept;

    // [message/constructor] The wet equaliser's three fixed voicing bands.
    void setEqBands (const EqBandSettings& band1, const EqBandSettings& band2, const EqBandSettings& band3) noexcept;

    // [preparing thread] Stops the workers, sizes everything for the rate, designs synchronously
    // and installs the design if it fits; starts the workers unless offline. Allocates.
    // Returns whether the engine is ready (renders); otherwise blocks pass audio through.
    bool prepare (double sampleRate, const EngineParams& params, const PostEqParams& eq, bool offline);

    // [audio] One block of any length; output may alias input. Real time: no lock, wait or
    // allocation. Offline: runs the design jobs when the room changed.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n,
                  const EngineParams& params, const PostEqParams& eq) noexcept;

    // [audio] The same, told which version of the block settings params and eq are: a version
    // other than 0 that equals the previous call's says they are the settings of that call, so
    // nothing is compared again (a design change still waiting for its interval goes out as
    // usual). 0 compares every field, as the call above does. A prepare forgets the version.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n,
                  const EngineParams& params, const PostEqParams& eq, std::uint64_t settingsVersion) noexcept;

    // [preparing thread] Stops and joins both workers; the installed design stays.
    void release() noexcept;

    // [preparing thread] Offline: stop the workers and design inside process; back to real time:
    // start them again.
    void setNonRealtime (bool offline) noexcept;

    // [preparing thread] Threads, the audio thread included, that the designs of offline rendering
    // (and the prepare that goes offline) may use; 0, the default, takes every core the preparing
    // thread may run on (at most 16), counted whenever the engine goes offline. Any count renders
    // the same samples. Real-time designs always run on one thread each.
    void setOfflineDesignThreads (int threads) noexcept;

    // [preparing thread] The count the offline designs use now (1 while rendering in real time).
    int offlineDesignThreads() const noexcept;

    // [any] The tail length of the playing design, seconds (0 until a design was installed).
    double tailSeconds() const noexcept;

    // [preparing thread] A wet equaliser to use instead of the engine's own (tests, diagnostics);
    // null returns to the engine's own.
    void setPostEqHook (rvb::room::PostEqHook* hook) noexcept;

    // [preparing thread, or the audio thread between blocks] Observers for tests and diagnostics.
    bool isReady() const noexcept;
    // The id of the newest design request (prepare's own included); each post raises it by one.
    std::uint64_t lastRequestId() const noexcept;
    bool workersRunning() const noexcept;
    const RoomRenderer& renderer() const noexcept;

    // [any] The tail of a design: the larger buffer need over its rate (48 kHz when not above 0)
    // plus 1.6 x the longest decay.
    static double tailSecondsOf (const rvb::room::RoomDesignRT& design) noexcept;

    // [any] The design part of one block's settings.
    static DesignPart designPartOf (const EngineParams& params) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace qv::room
