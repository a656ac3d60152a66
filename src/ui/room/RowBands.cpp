/*
 * Splits a range of rows into bands and runs them on one process-wide pool of worker threads plus
 * the calling thread. forEachRowBand drops empty ranges and hands the rest to BandPool::run. run
 * publishes the job under the mutex and bumps a generation counter that wakes the workers, then
 * takes bands itself. Every finished band lowers remaining, and the caller waits on done until it
 * reaches zero. The busy mutex, tried without blocking, lets one run at a time use the workers.
 * Workers start on the first parallel run and are joined when the static pool is destroyed.
 */
#include "ui/room/RowBands.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::room::ui
{
namespace
{
// Fewer rows than this a band are not worth a hand-over.
constexpr int kMinRowsPerBand = 8;

class BandPool
{
public:
    static BandPool& instance()
    {
        static BandPool pool;
        return pool;
    }

    ~BandPool()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        wake.notify_all();
        for (auto& t : workers)
            t.join();
    }

    void run (int begin, int end, const std::function<void (int, int)>& work)
    {
        const int threads = threadCount();
        // A few bands per thread even out rows of unequal cost.
        const int bands = std::min ((end - begin) / kMinRowsPerBand, threads * 3);
        // A call from another thread while a run is in progress does not wait for the workers: it
        // runs its whole range on its own thread.
        std::unique_lock<std::mutex> running (busy, std::try_to_lock);
        if (threads <= 1 || bands <= 1 || ! running.owns_lock())
        {
            work (begin, end);
            return;
        }
        startWorkers();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // The pointer refers to the caller's function, which stays alive because run returns
            // only after remaining reaches zero.
            job = &work;
            jobBegin = begin;
            jobEnd = end;
            jobBands = bands;
            nextBand = 0;
            remaining = bands;
            // Workers wait for this counter to differ from the last value they saw, so each new
            // job wakes them exactly once.
            ++generation;
        }
        wake.notify_all();
        takeBands();
        std::unique_lock<std::mutex> lock (mutex);
        done.wait (lock, [this] { return remaining == 0; });
        // The job is cleared so that a worker waking late finds nothing to take and goes back to
        // waiting.
        job = nullptr;
    }

private:
    static int threadCount()
    {
        // The calling thread and at most three workers: the machine is shared with the host and its audio.
        const auto cores = (int) std::thread::hardware_concurrency();
        return std::clamp (cores - 1, 1, 4);
    }

    void startWorkers()
    {
        if (! workers.empty())
            return;
        for (int i = 1; i < threadCount(); ++i)
            workers.emplace_back ([this] { workerLoop(); });
    }

    void takeBands()
    {
        for (;;)
        {
            const std::function<void (int, int)>* work = nullptr;
            int from = 0, to = 0;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (job == nullptr || nextBand >= jobBands)
                    return;
                const int band = nextBand++;
                const auto rows = (std::int64_t) (jobEnd - jobBegin);
                // The product is taken in 64 bits. Consecutive bands share their bounds, so the
                // rows are covered without gaps: 100 rows in 12 bands give 0..8, 8..16, and so on
                // up to 91..100.
                from = jobBegin + (int) (rows * band / jobBands);
                to = jobBegin + (int) (rows * (band + 1) / jobBands);
                work = job;
            }
            (*work) (from, to);
            // remaining drops only after the band's rows are written, so the caller is woken only
            // when every row is done.
            const std::lock_guard<std::mutex> lock (mutex);
            if (--remaining == 0)
                done.notify_all();
        }
    }

    void workerLoop()
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [&] { return quit || generation != seen; });
            if (quit)
                return;
            seen = generation;
            // The lock is released while bands run, so other threads can take bands at the same
            // time.
            lock.unlock();
            takeBands();
            lock.lock();
        }
    }

    std::mutex busy; // one rendering at a time uses the workers
    std::mutex mutex;
    std::condition_variable wake, done;
    std::vector<std::thread> workers;
    const std::function<void (int, int)>* job = nullptr;
    int jobBegin = 0, jobEnd = 0, jobBands = 0, nextBand = 0, remaining = 0;
    std::uint64_t generation = 0;
    bool quit = false;
};
} // namespace

void forEachRowBand (int begin, int end, const std::function<void (int, int)>& work)
{
    if (end <= begin)
        return;
    BandPool::instance().run (begin, end, work);
}
} // namespace qv::room::ui
