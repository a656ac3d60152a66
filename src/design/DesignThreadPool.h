#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The solver's parallel-loop service. Every thread starts with the thread count 1: its loops run on
// the thread itself in index order and no pool thread is ever started. Offline rendering raises the
// count for its own thread only (ScopedDesignThreads); every loop writes its own indices' results,
// so a design comes out bit-identical whatever the count.

namespace qv::rvb::room::design
{
/** Threads working on one loop, the caller included, unless the caller raised its own count. */
inline constexpr int kDesignThreads = 1;

/** The largest count a thread may ask for. */
inline constexpr int kMaxDesignThreads = 64;

/** The count of the calling thread: kDesignThreads, or what a ScopedDesignThreads set. Pool
    threads take the count of the job they run, so nested loops spread as their parent does. [any] */
int designThreads() noexcept;

/** Sets the calling thread's design thread count (clamped to 1..kMaxDesignThreads) for the life
    of the object and restores the previous count when it ends. [any] */
class ScopedDesignThreads
{
public:
    explicit ScopedDesignThreads (int threads) noexcept;
    ~ScopedDesignThreads();
    ScopedDesignThreads (const ScopedDesignThreads&) = delete;
    ScopedDesignThreads& operator= (const ScopedDesignThreads&) = delete;

private:
    int previous;
};

/** Runs fn(0) .. fn(n - 1) and returns when all have run, or rethrows the first exception fn
    raised. Inline and in order when the caller's count is 1 or n <= 1 (an exception then ends the
    loop at once). [worker] */
void runParallel (int n, const std::function<void (int)>& fn);

/** Runs fn(from, to) on consecutive pieces of [0, n) that cover each index once: one piece when
    the caller's count is 1, else about `piecesPerThread` per design thread, side by side as
    runParallel. [worker] */
void runParallelPieces (int n, int piecesPerThread, const std::function<void (int from, int to)>& fn);

/** Process-wide pool in which the posting thread takes part. Lists and counters are guarded by
    one mutex; fn always runs with it released, so fn must not share unprotected state between
    indices. Loops may nest; a waiting caller helps with other listed jobs. An index runs with the
    poster's floating-point control modes, so it computes as it would on the poster. */
class DesignThreadPool
{
public:
    /** The pool, created on first use. [any] */
    static DesignThreadPool& instance();

    /** Same contract as runParallel, spread over the caller's design thread count; with a count
        of 1 the indices run inline, in order. [worker] */
    void parallelFor (int n, const std::function<void (int)>& fn);

    /** Pool threads started so far (0 while no thread raised its count). [any] */
    int threadCount();

    ~DesignThreadPool();
    DesignThreadPool (const DesignThreadPool&) = delete;
    DesignThreadPool& operator= (const DesignThreadPool&) = delete;

private:
    struct Job
    {
        int n = 0;
        const std::function<void (int)>* fn = nullptr;
        int threads = 1;             // the poster's count: pool threads 0 .. threads - 2 may help
        std::uint32_t floatModes = 0; // the poster's floating-point control word
        int next = 0;
        int finished = 0;
        std::exception_ptr error;
    };

    DesignThreadPool() = default;
    void runOneIndex (Job& job, std::unique_lock<std::mutex>& lock);
    Job* firstJobWithIndicesLeft (int poolThread);
    void threadMain (int k);

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> threads;
    std::vector<Job*> jobs;
    bool stop = false;
};
} // namespace qv::rvb::room::design
