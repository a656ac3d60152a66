#include "engine/RoomEngineHost.h"

#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "design/DesignThreadPool.h"
#include "design/S1Cache.h"
#include "engine/AvailableCores.h"
#include "engine/DesignWorker.h"
#include "engine/FloatModes.h"
#include "engine/RoomPostEq.h"
#include "engine/RoomRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace qv::room
{
namespace
{
// Larger than any rate limit, so that the next change after a prepare goes out at once.
constexpr std::int64_t kLongAgo = (std::int64_t { 1 } << 62) - 1;

// The widest loop of a design has sixteen indices (one per FDN line): more threads would wait.
constexpr int kMostAutomaticThreads = 16;

OutputParams outputParamsOf (const OutputPart& p) noexcept
{
    OutputParams o;
    o.earlyLateDb = p.earlyLateDb;
    o.width = p.stereoPct / 100.0;
    o.directDb = p.directOff ? -std::numeric_limits<double>::infinity() : p.directDb;
    o.mix = p.mixPct / 100.0;
    o.outputDb = p.outputDb;
    o.bypass = p.bypass;
    return o;
}

void passThrough (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    if (n <= 0)
        return;
    if (outL != inL)
        std::memmove (outL, inL, sizeof (float) * static_cast<std::size_t> (n));
    if (outR != inR)
        std::memmove (outR, inR, sizeof (float) * static_cast<std::size_t> (n));
}
} // namespace

struct RoomEngineHost::Impl
{
    explicit Impl (DesignHooks h) : hooks (std::move (h))
    {
        fullScratch = std::make_unique<FullResult>();
        earlyScratch = std::make_unique<EarlyResult>();
        fullWorker.setThreadStarter (hooks.startThread);
        earlyWorker.setThreadStarter (hooks.startThread);
        laneIds.reserve (rvb::room::kMaxEarlyLanes);
    }

    ~Impl()
    {
        fullWorker.stop();
        earlyWorker.stop();
    }

    // [preparing thread] Starts both workers; when a thread cannot be created, both stay stopped
    // and the designs run inside the audio call, as offline.
    void startWorkers() noexcept
    {
        try
        {
            const bool full = fullWorker.start ([this] (const DesignRequest& r, FullResult& out) { runFullDesignJob (r, out); });
            const bool early = full && earlyWorker.start ([this] (const DesignRequest& r, EarlyResult& out) { runEarlyDesignJob (r, out); });
            workersFailed = ! (full && early);
        }
        catch (...) // std::function allocation
        {
            workersFailed = true;
        }
        if (workersFailed)
            stopWorkers();
    }

    void stopWorkers() noexcept
    {
        fullWorker.stop();
        earlyWorker.stop();
    }

    bool designsInline() const noexcept { return nonRealtime || workersFailed; }

    void runFullDesignJob (const DesignRequest& request, FullResult& result) noexcept
    {
        result.ok = false;
        {
            const ScopedFloatModes modes (false);
            try
            {
                if (hooks.full)
                    result.ok = hooks.full (request, hostSampleRate, result.design);
                else
                    result.ok = rvb::room::designRoom (rvb::room::design::cp::makeCaseDef (request.design), hostSampleRate, {}, result.design,
                                                       nullptr, &designCache);
            }
            catch (...) // a failed design never reaches the host
            {
                result.ok = false;
            }
        }
        result.design.requestId = static_cast<std::int64_t> (request.requestId);
        result.design.generation = request.generation;
    }

    void runEarlyDesignJob (const DesignRequest& request, EarlyResult& result) noexcept
    {
        result.ok = false;
        {
            const ScopedFloatModes modes (false);
            try
            {
                const std::span<const std::uint32_t> previous (laneIds.data(), laneIds.size());
                if (hooks.early)
                    result.ok = hooks.early (request, hostSampleRate, previous, result.design);
                else
                    result.ok = rvb::room::designEarly (rvb::room::design::cp::makeCaseDef (request.design), hostSampleRate, previous,
                                                        result.design, nullptr);
            }
            catch (...)
            {
                result.ok = false;
            }
        }
        result.design.requestId = static_cast<std::int64_t> (request.requestId);
        result.design.generation = request.generation;
        if (result.ok)
            keepLaneIds (result.design.laneIds.data(), result.design.laneIdCount);
    }

    // Never allocates: capacity is reserved for the largest lane count.
    void keepLaneIds (const std::uint32_t* ids, std::int32_t count) noexcept
    {
        const auto n = static_cast<std::size_t> (std::clamp (count, 0, rvb::room::kMaxEarlyLanes));
        laneIds.assign (ids, ids + n);
    }

    DesignRequest makeRequest (const DesignPart& design) noexcept
    {
        DesignRequest r;
        r.design = design;
        r.requestId = ++requestSeq;
        r.generation = generation;
        return r;
    }

    void post (const DesignPart& design) noexcept
    {
        const auto request = makeRequest (design);
        earlyWorker.post (request);
        fullWorker.post (request);
        lastPostedId = request.requestId;
        lastPostedPart = design;
    }

    static std::uint64_t idOf (std::int64_t requestId) noexcept { return static_cast<std::uint64_t> (requestId); }

    // Each worker's results come in request order, but a design made inside the call (offline,
    // prepare) is newer than anything a worker still hands over from before it: such a full result
    // is used up and never staged over the newer one. (The renderer itself never takes an early
    // field older than the one playing.)
    void takeResults() noexcept
    {
        const auto& early = earlyWorker.takeResult();
        if (early.seq > lastEarlySeen)
        {
            lastEarlySeen = early.seq;
            if (early.item.ok)
                renderer.stageEarlyDesign (early.item.design);
        }
        const auto& full = fullWorker.takeResult();
        if (full.seq > lastFullSeen)
        {
            lastFullSeen = full.seq;
            const auto id = idOf (full.item.design.requestId);
            // The tail follows only a design that will play.
            if (full.item.ok && id >= newestFullId && renderer.stageFullDesign (full.item.design))
            {
                tail.store (tailSecondsOf (full.item.design));
                newestFullId = id;
                lateDesignPart = id == lastPostedId ? std::optional<DesignPart> (lastPostedPart) : std::nullopt;
            }
        }
    }

    // Real time keeps one thread per design; offline, the designs spread over the chosen count.
    int designThreadsNow() const noexcept { return nonRealtime ? offlineThreads : 1; }

    void countOfflineThreads() noexcept
    {
        offlineThreads = offlineThreadSetting > 0 ? offlineThreadSetting : std::min (availableCores(), kMostAutomaticThreads);
    }

    // The two jobs share nothing but the design cache, which locks: with more than one design
    // thread they run side by side, each writing its own scratch, and are staged afterwards in the
    // order of one thread, so the render is the same either way.
    void runEarlyAndFullJobs (const DesignRequest& request) noexcept
    {
        if (rvb::room::design::designThreads() > 1)
        {
            try
            {
                rvb::room::design::runParallel (2, [&] (int job) {
                    if (job == 0)
                        runEarlyDesignJob (request, *earlyScratch);
                    else
                        runFullDesignJob (request, *fullScratch);
                });
                return;
            }
            catch (...) // the pool could not take the loop (no job has run): one after the other
            {
            }
        }
        runEarlyDesignJob (request, *earlyScratch);
        runFullDesignJob (request, *fullScratch);
    }

    void designInline (const DesignPart& design) noexcept
    {
        const rvb::room::design::ScopedDesignThreads threads (designThreadsNow());
        const auto request = makeRequest (design);
        runEarlyAndFullJobs (request);
        scratchPart = design;
        if (earlyScratch->ok)
            renderer.stageEarlyDesign (earlyScratch->design);
        if (fullScratch->ok && renderer.stageFullDesign (fullScratch->design))
        {
            tail.store (tailSecondsOf (fullScratch->design));
            newestFullId = request.requestId;
            lateDesignPart = design;
        }
    }

    // [preparing thread, or the audio thread offline] Sizes the renderers for the rate and clears
    // them with the wet equaliser; false (nothing to play) when memory runs out.
    bool prepareRenderers (const EngineParams& params, const PostEqParams& eq) noexcept
    {
        try
        {
            renderer.prepare (hostSampleRate, RendererCapacity {});
        }
        catch (const std::bad_alloc&) // the host must not see it: stay not ready, pass audio through
        {
            ready = false;
            return false;
        }
        wetEq.prepare (hostSampleRate, eq, params.eqOn);
        renderer.setHook (externalHook != nullptr ? externalHook : &wetEq);
        return true;
    }

    // [preparing thread, or the audio thread offline] After prepareRenderers: the design (null
    // when it failed) starts at once and without cross-fades if it fits, the output stage snaps
    // to the settings and the next change goes out at once. Sets `ready`.
    void startFresh (const rvb::room::RoomDesignRT* d, const DesignPart& design, const EngineParams& params) noexcept
    {
        ready = d != nullptr && d->valid && renderer.installNow (*d);
        if (ready)
        {
            keepLaneIds (d->laneIds.data(), d->laneIdCount);
            tail.store (tailSecondsOf (*d));
            newestFullId = idOf (d->requestId);
            lateDesignPart = design;
        }
        const OutputPart output = params;
        renderer.setOutputParams (outputParamsOf (output), true);
        lastOutput = output;
        lastDesign = design;
        offlineSinceDesign = kLongAgo;
        sincePost = kLongAgo;
        offlinePending = false;
        designWaiting = false;
    }

    // [audio, offline] A full design of `design` for a fresh start: the worker's last result or the
    // scratch when one was made for it, else designed here into the scratch. Null when the
    // design fails.
    const FullResult* designForFreshStart (const DesignPart& design) noexcept
    {
        const auto& worker = fullWorker.takeResult().item; // the workers are stopped
        if (worker.ok && idOf (worker.design.requestId) == lastPostedId && lastPostedPart == design
            && worker.design.generation == generation)
            return &worker;
        if (! (scratchPart && *scratchPart == design))
        {
            const rvb::room::design::ScopedDesignThreads threads (designThreadsNow());
            runFullDesignJob (makeRequest (design), *fullScratch);
            scratchPart = design;
        }
        return fullScratch->ok ? fullScratch.get() : nullptr;
    }

    // [audio] Nothing is left to design for these settings.
    void settledOn (const DesignPart& design) noexcept
    {
        lastDesign = design;
        designWaiting = false;
        offlinePending = false;
    }

    // [audio] The first offline block after real time: the render is to be the room of the
    // current settings from its first sample. Results the stopped workers finished are taken; a
    // renderer at rest starts over from the current design exactly as a prepare would (so the
    // render equals one prepared offline); a ringing one gets the current design staged in this
    // block, unless it is already the newest one staged.
    void catchUpOffline (const EngineParams& params, const PostEqParams& eq) noexcept
    {
        takeResults();
        const auto design = designPartOf (params);
        if (renderer.atRest())
        {
            const auto* result = designForFreshStart (design);
            if (result == nullptr) // these settings give no design: what plays stays, as ever
            {
                settledOn (design);
                return;
            }
            if (renderer.fits (result->design))
            {
                if (prepareRenderers (params, eq))
                    startFresh (&result->design, design, params);
                return;
            }
        }
        if (lateDesignPart && *lateDesignPart == design)
            settledOn (design);
        else
        {
            offlinePending = true;
            offlineSinceDesign = kLongAgo;
        }
    }

    // The settings steps of a block: output gains, wet equaliser, design requests. `fresh` is
    // false when the settings are those of the previous call; a design change not yet handed on
    // is looked at again either way.
    void takeSettings (const EngineParams& params, const PostEqParams& eq, bool fresh, int n) noexcept
    {
        if (catchUp)
        {
            catchUp = false;
            catchUpOffline (params, eq);
            if (! ready)
                return;
        }

        if (fresh)
        {
            const OutputPart output = params;
            if (! (output == lastOutput))
            {
                renderer.setOutputParams (outputParamsOf (output), false);
                lastOutput = output;
            }
            wetEq.pushParams (eq, params.eqOn);
        }

        if (fresh || designWaiting)
        {
            const auto design = designPartOf (params);
            designWaiting = ! (design == lastDesign);
            if (designWaiting)
            {
                if (designsInline())
                    offlinePending = true;
                else if (sincePost >= postInterval)
                {
                    post (design);
                    lastDesign = design;
                    sincePost = 0;
                    designWaiting = false;
                }
            }
        }

        if (! designsInline())
        {
            if (sincePost < kLongAgo)
                sincePost += n;
            takeResults();
        }
        else
        {
            if (offlinePending && offlineSinceDesign >= postInterval)
            {
                const auto design = designPartOf (params);
                designInline (design);
                lastDesign = design;
                offlinePending = false;
                offlineSinceDesign = 0;
                designWaiting = false;
            }
            offlineSinceDesign += n;
        }
    }

    DesignHooks hooks;
    RoomRenderer renderer;
    RoomPostEq wetEq;
    double hostSampleRate = 48000.0;
    bool prepared = false;
    bool ready = false;
    bool nonRealtime = false;
    bool workersFailed = false;
    int offlineThreadSetting = 0; // 0: every core the preparing thread may use
    int offlineThreads = 1;
    OutputPart lastOutput {};
    DesignPart lastDesign {};
    bool offlinePending = false;
    std::int64_t offlineSinceDesign = kLongAgo;
    std::int64_t sincePost = kLongAgo;
    std::int64_t postInterval = 800; // lround (rate / 60): the shortest time between two requests
    std::uint64_t settingsVersion = 0; // of the last block's settings; 0: none known
    bool designWaiting = false; // the last design part seen differs from the one last handed on
    DesignWorker<FullResult> fullWorker;
    DesignWorker<EarlyResult> earlyWorker;
    std::uint64_t requestSeq = 0;
    std::int32_t generation = 0;
    rvb::room::design::cp::S1Cache designCache; // shared by the full worker, prepare and offline blocks
    std::vector<std::uint32_t> laneIds;
    std::uint64_t lastFullSeen = 0;
    std::uint64_t lastEarlySeen = 0;
    bool catchUp = false;              // the next block is the first offline one after real time
    std::uint64_t lastPostedId = 0;    // the request id and design part of the last post
    DesignPart lastPostedPart {};
    std::uint64_t newestFullId = 0;    // request id of the newest full design staged (or installed)
    std::optional<DesignPart> lateDesignPart; // the design part of newestFullId, when known
    std::optional<DesignPart> scratchPart;    // the design part last designed into fullScratch
    std::unique_ptr<FullResult> fullScratch;
    std::unique_ptr<EarlyResult> earlyScratch;
    std::atomic<double> tail { 0.0 };
    rvb::room::PostEqHook* externalHook = nullptr;
};

RoomEngineHost::RoomEngineHost() : RoomEngineHost (DesignHooks {}) {}

RoomEngineHost::RoomEngineHost (DesignHooks hooks) : impl (std::make_unique<Impl> (std::move (hooks))) {}

RoomEngineHost::~RoomEngineHost()
{
    impl->fullWorker.stop();
    impl->earlyWorker.stop();
}

void RoomEngineHost::setWetTap (WetTap* tap) noexcept { impl->wetEq.setWetTap (tap); }

void RoomEngineHost::setEqBands (const EqBandSettings& band1, const EqBandSettings& band2, const EqBandSettings& band3) noexcept
{
    impl->wetEq.setToneBands (band1, band2, band3);
}

bool RoomEngineHost::prepare (double sampleRate, const EngineParams& params, const PostEqParams& eq, bool offline)
{
    auto& m = *impl;
    m.stopWorkers();
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate))) // nothing can be designed: pass through
    {
        m.nonRealtime = offline;
        m.ready = false;
        return false;
    }
    m.nonRealtime = offline;
    m.workersFailed = false;
    m.hostSampleRate = sampleRate;
    m.catchUp = false;
    if (offline)
        m.countOfflineThreads();
    if (! m.prepareRenderers (params, eq))
        return false;
    m.prepared = true;
    m.designCache.clear();
    m.laneIds.clear();
    m.lastFullSeen = m.fullWorker.lastPublishedSeq();
    m.lastEarlySeen = m.earlyWorker.lastPublishedSeq();
    ++m.generation;
    m.postInterval = std::lround (sampleRate / 60.0);
    m.settingsVersion = 0;

    const auto design = designPartOf (params);
    {
        const rvb::room::design::ScopedDesignThreads threads (m.designThreadsNow());
        m.runFullDesignJob (m.makeRequest (design), *m.fullScratch);
    }
    m.scratchPart = design;
    m.startFresh (m.fullScratch->ok ? &m.fullScratch->design : nullptr, design, params);

    if (! m.nonRealtime)
        m.startWorkers();
    return m.ready;
}

void RoomEngineHost::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                              const EngineParams& params, const PostEqParams& eq) noexcept
{
    process (inL, inR, outL, outR, n, params, eq, 0);
}

void RoomEngineHost::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                              const EngineParams& params, const PostEqParams& eq, std::uint64_t settingsVersion) noexcept
{
    auto& m = *impl;
    if (! m.ready)
    {
        passThrough (inL, inR, outL, outR, n);
        return;
    }
    if (n <= 0)
        return;

    const bool fresh = settingsVersion == 0 || settingsVersion != m.settingsVersion;
    m.settingsVersion = settingsVersion;
    m.takeSettings (params, eq, fresh, n);
    if (! m.ready) // an offline fresh start found no memory
    {
        passThrough (inL, inR, outL, outR, n);
        return;
    }

    const ScopedFloatModes modes (true);
    m.renderer.render (inL, inR, outL, outR, n);
}

void RoomEngineHost::release() noexcept { impl->stopWorkers(); }

void RoomEngineHost::setNonRealtime (bool offline) noexcept
{
    auto& m = *impl;
    const bool changed = offline != m.nonRealtime;
    m.nonRealtime = offline;
    if (offline)
        m.countOfflineThreads();
    if (! changed || ! m.prepared)
        return;
    if (offline)
    {
        // A job in progress finishes first; the first offline block takes what the workers
        // finished and brings the current room in.
        m.stopWorkers();
        m.catchUp = true;
    }
    else
    {
        m.catchUp = false;
        m.offlinePending = false;
        m.sincePost = kLongAgo;
        m.workersFailed = false;
        m.startWorkers();
    }
}

void RoomEngineHost::setOfflineDesignThreads (int threads) noexcept
{
    impl->offlineThreadSetting = std::max (0, threads);
    if (impl->nonRealtime)
        impl->countOfflineThreads();
}

int RoomEngineHost::offlineDesignThreads() const noexcept { return impl->designThreadsNow(); }

double RoomEngineHost::tailSeconds() const noexcept { return impl->tail.load(); }

void RoomEngineHost::setPostEqHook (rvb::room::PostEqHook* hook) noexcept
{
    impl->externalHook = hook;
    impl->renderer.setHook (hook != nullptr ? hook : &impl->wetEq);
}

std::uint64_t RoomEngineHost::lastRequestId() const noexcept { return impl->requestSeq; }

bool RoomEngineHost::isReady() const noexcept { return impl->ready; }

bool RoomEngineHost::workersRunning() const noexcept
{
    return impl->fullWorker.isRunning() && impl->earlyWorker.isRunning();
}

const RoomRenderer& RoomEngineHost::renderer() const noexcept { return impl->renderer; }

double RoomEngineHost::tailSecondsOf (const rvb::room::RoomDesignRT& d) noexcept
{
    const double fs = d.fs > 0.0 ? d.fs : 48000.0;
    return static_cast<double> (std::max (d.late.lateBufferNeed, d.late.bridgeBufferNeed)) / fs
           + 1.6 * d.late.longestDecayS;
}

DesignPart RoomEngineHost::designPartOf (const EngineParams& p) noexcept
{
    return p;
}
} // namespace qv::room
