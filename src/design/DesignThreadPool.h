#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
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

/** A loop body by reference: what the caller passes lives until the loop returns, so nothing is
    copied or allocated. [any] */
template <typename... Args>
class BodyRef
{
public:
    template <typename F>
        requires (! std::is_same_v<std::remove_cvref_t<F>, BodyRef> && std::is_invocable_v<const F&, Args...>)
    BodyRef (const F& f) noexcept // NOLINT: converts from any callable, as std::function would
        : object (static_cast<const void*> (std::addressof (f))),
          call ([] (const void* o, Args... args) { (*static_cast<const F*> (o)) (args...); })
    {
    }

    void operator() (Args... args) const { call (object, args...); }

private:
    const void* object;
    void (*call) (const void*, Args...);
};

using IndexBody = BodyRef<int>;
using PieceBody = BodyRef<int, int>;

/** Runs fn(0) .. fn(n - 1) and returns when all have run, or rethrows the first exception fn
    raised. Inline and in order when the caller's count is 1 or n <= 1 (an exception then ends the
    loop at once). [worker] */
void runParallel (int n, IndexBody fn);

/** Runs fn(from, to) on consecutive pieces of [0, n) that cover each index once: one piece when
    the caller's count is 1, else about `piecesPerThread` per design thread, side by side as
    runParallel. [worker] */
void runParallelPieces (int n, int piecesPerThread, PieceBody fn);

/** Process-wide team of threads in which the posting thread takes part. A loop is posted into one
    of a fixed set of slots; threads take its indices one at a time with an atomic counter, so a
    hand-off costs no lock and no allocation. Threads that ran out of work spin for a short while
    (the next loop of a design usually follows within microseconds), then sleep: pool threads until
    something is posted, a caller until its own loop ends; nothing spins while no design runs.
    Loops may nest; a waiting caller helps with other posted loops while it spins. An index runs
    with the poster's floating-point control modes and thread count, so it computes as it would on
    the poster; indices must not share unprotected state. */
class DesignThreadPool
{
public:
    /** The pool, created on first use. [any] */
    static DesignThreadPool& instance();

    /** Same contract as runParallel, spread over the caller's design thread count; with a count
        of 1 the indices run inline, in order. [worker] */
    void parallelFor (int n, IndexBody fn);

    /** Pool threads started so far (0 while no thread raised its count). [any] */
    int threadCount();

    /** Pool threads that are sleeping now (none of them spins). [any] */
    int sleepingThreads() const noexcept;

    ~DesignThreadPool();
    DesignThreadPool (const DesignThreadPool&) = delete;
    DesignThreadPool& operator= (const DesignThreadPool&) = delete;

private:
    struct Job;
    struct Slot
    {
        std::atomic<Job*> job { nullptr };
        std::atomic<int> visitors { 0 }; // threads that may be looking at `job`
    };
    static constexpr int kSlots = 64;
    // Marks a slot whose loop has finished while visitors may still be leaving it; never dereferenced.
    static Job* closingMark() noexcept
    {
        static char mark;
        return reinterpret_cast<Job*> (&mark);
    }

    DesignThreadPool() = default;
    void startThreads (int wanted);
    bool helpInSlot (Slot& slot, int poolThread);
    bool helpAnyone (int poolThread);
    static void runIndices (Job& job);
    void finishOne (Job& job);
    void sleepUntilPosted (std::uint32_t seen);
    static void sleepUntilFinished (Job& job);
    void threadMain (int k);

    std::array<Slot, kSlots> slots;
    std::atomic<std::uint32_t> epoch { 0 }; // raised by every post
    std::atomic<int> sleepers { 0 };       // pool threads asleep on `epoch`
    std::atomic<bool> stop { false };
    std::atomic<int> started { 0 };
    std::mutex startMutex;
    std::vector<std::thread> threads;
};
} // namespace qv::rvb::room::design
