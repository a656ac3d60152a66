#pragma once

#include "engine/DesignRequest.h"
#include "rt/Mailbox.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::room
{
// One design thread with its request and result mailboxes. The audio thread posts requests and
// takes results without locking or waiting; the thread always runs the newest request (requests
// that arrive while it is busy are skipped, never queued) and sleeps on an atomic wait when there
// is nothing new.
//
// Wake protocol: the poster raises `wake` after publishing and notifies only when `idle` is set;
// the thread samples `wake` before it looks at the mailbox and sleeps only while `wake` still
// holds that sample, so no post is lost.
template <typename Result>
class DesignWorker
{
public:
    using Job = std::function<void (const DesignRequest&, Result&)>;
    // Creates the thread running the given body; replaceable so that tests can make it fail.
    using ThreadStarter = std::function<std::thread (std::function<void()>)>;

    DesignWorker() = default;
    DesignWorker (const DesignWorker&) = delete;
    DesignWorker& operator= (const DesignWorker&) = delete;
    ~DesignWorker() { stop(); }

    // [preparing thread] Used by the next start instead of std::thread's constructor.
    void setThreadStarter (ThreadStarter s) { starter = std::move (s); }

    // [preparing thread] Stops a running thread, then starts one running `newJob`. Allocates.
    // False when the thread cannot be created (the worker then stays stopped). Requests posted
    // before the start are never run: their settings were designed elsewhere meanwhile (prepare,
    // offline blocks) or belong to an older configuration.
    bool start (Job newJob)
    {
        stop();
        job = std::move (newJob);
        running.exchange (true);
        try
        {
            const auto postedBefore = postedCount.load();
            std::function<void()> body = [this, postedBefore] { run (postedBefore); };
            thread = starter ? starter (std::move (body)) : std::thread (std::move (body));
        }
        catch (const std::system_error&)
        {
            running.exchange (false);
            return false;
        }
        return thread.joinable();
    }

    // [preparing thread] Stops the thread and waits for it; a job in progress finishes and
    // publishes first. Never throws: called from destructors and from the host's switches.
    void stop() noexcept
    {
        running.exchange (false);
        wake.fetch_add (1);
        wake.notify_all();
        if (! thread.joinable())
            return;
        if (thread.get_id() == std::this_thread::get_id())
        {
            // Joining itself would deadlock; the loop ends by itself now that running is clear.
            thread.detach();
            return;
        }
        try
        {
            thread.join();
        }
        catch (const std::system_error&)
        {
            thread.detach();
        }
    }

    // [any] Whether a thread is running.
    bool isRunning() const noexcept { return thread.joinable(); }

    // [audio] Posts a request: never locks, waits or allocates.
    void post (const DesignRequest& request) noexcept
    {
        const auto seq = postedCount.fetch_add (1) + 1;
        auto& slot = requests.writeSlot();
        slot.item = request;
        slot.seq = seq;
        requests.publish();
        wake.fetch_add (1);
        if (idle.load())
            wake.notify_one();
    }

    // [audio] The reader's slot of the result mailbox after taking the newest result; its `seq`
    // says whether it is new.
    const typename rt::Mailbox<Result>::Slot& takeResult() noexcept { return results.take(); }

    // [preparing thread, while the thread is stopped] The sequence of the last published result.
    std::uint64_t lastPublishedSeq() const noexcept { return lastPublished; }

private:
    void run (std::uint64_t lastSeq)
    {
        while (running.load())
        {
            const auto snapshot = wake.load();
            const auto& slot = requests.take();
            if (slot.seq <= lastSeq)
            {
                idle.exchange (true);
                if (running.load())
                    wake.wait (snapshot);
                idle.exchange (false);
                continue;
            }
            const DesignRequest request = slot.item;
            lastSeq = slot.seq;
            auto& out = results.writeSlot();
            job (request, out.item);
            out.seq = lastSeq;
            if (lastSeq > lastPublished)
            {
                results.publish();
                lastPublished = lastSeq;
            }
        }
    }

    Job job;
    ThreadStarter starter;
    std::atomic<bool> running { false };
    std::atomic<bool> idle { false };
    std::atomic<std::uint32_t> wake { 0 };
    std::thread thread;
    rt::Mailbox<DesignRequest> requests;
    rt::Mailbox<Result> results;
    std::atomic<std::uint64_t> postedCount { 0 };
    std::uint64_t lastPublished = 0; // worker thread; read by prepare while stopped
};
} // namespace qv::room
