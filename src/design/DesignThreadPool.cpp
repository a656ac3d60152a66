#include "design/DesignThreadPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QV_POOL_MXCSR 1
#else
#include <cfenv>
#define QV_POOL_MXCSR 0
#endif

namespace qv::rvb::room::design
{
namespace
{
thread_local int threadCountOfThisThread = kDesignThreads;

// How long a thread that ran out of work keeps looking before it sleeps: the loops of one design
// follow each other within microseconds. While it looks it yields, so that on a busy machine the
// threads with work (often this pool's own) get the core.
constexpr auto kSpinTime = std::chrono::microseconds (200);

void relax() noexcept
{
    std::this_thread::yield();
}

// Flush-to-zero, denormals-are-zero and rounding: the control word an index must run under.
std::uint32_t currentFloatModes() noexcept
{
#if QV_POOL_MXCSR
    return _mm_getcsr() & ~std::uint32_t { 0x3f }; // without the sticky exception flags
#else
    return (std::uint32_t) std::fegetround();
#endif
}

void setFloatModes (std::uint32_t modes) noexcept
{
#if QV_POOL_MXCSR
    _mm_setcsr (modes);
#else
    std::fesetround ((int) modes);
#endif
}

// One index runs as on its poster: the poster's float modes and thread count; both come back after.
class AsPoster
{
public:
    AsPoster (std::uint32_t modes, int threads) noexcept
        : savedModes (currentFloatModes()), savedThreads (threadCountOfThisThread)
    {
        setFloatModes (modes);
        threadCountOfThisThread = threads;
    }
    ~AsPoster()
    {
        setFloatModes (savedModes);
        threadCountOfThisThread = savedThreads;
    }
    AsPoster (const AsPoster&) = delete;
    AsPoster& operator= (const AsPoster&) = delete;

private:
    std::uint32_t savedModes;
    int savedThreads;
};
} // namespace

int designThreads() noexcept
{
    return threadCountOfThisThread;
}

ScopedDesignThreads::ScopedDesignThreads (int threads) noexcept : previous (threadCountOfThisThread)
{
    threadCountOfThisThread = std::clamp (threads, 1, kMaxDesignThreads);
}

ScopedDesignThreads::~ScopedDesignThreads()
{
    threadCountOfThisThread = previous;
}

void runParallel (int n, IndexBody fn)
{
    if (designThreads() > 1 && n > 1)
    {
        DesignThreadPool::instance().parallelFor (n, fn);
        return;
    }
    for (int i = 0; i < n; ++i)
        fn (i);
}

void runParallelPieces (int n, int piecesPerThread, PieceBody fn)
{
    if (n <= 0)
        return;
    const int threads = designThreads();
    if (threads <= 1)
    {
        fn (0, n);
        return;
    }
    const int pieces = std::clamp (threads * std::max (1, piecesPerThread), 1, n);
    const int size = (n + pieces - 1) / pieces;
    runParallel ((n + size - 1) / size, [&] (int k) { fn (k * size, std::min (n, (k + 1) * size)); });
}

struct DesignThreadPool::Job
{
    Job (IndexBody body, int count, int threadCount) noexcept
        : fn (body), n (count), threads (threadCount), floatModes (currentFloatModes())
    {
    }

    IndexBody fn;
    const int n;
    const int threads;             // the poster's count: pool threads 0 .. threads - 2 may help
    const std::uint32_t floatModes; // the poster's floating-point control word
    std::atomic<int> next { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> posterAsleep { false }; // the poster sleeps on `finished`: the last index wakes it
    std::exception_ptr error; // written once, by the index whose exchange of `failed` came first
};

DesignThreadPool& DesignThreadPool::instance()
{
    static DesignThreadPool pool;
    return pool;
}

DesignThreadPool::~DesignThreadPool()
{
    stop = true;
    epoch.fetch_add (1);
    epoch.notify_all();
    const std::lock_guard<std::mutex> lock (startMutex);
    for (auto& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

int DesignThreadPool::threadCount()
{
    return started.load();
}

int DesignThreadPool::sleepingThreads() const noexcept
{
    return sleepers.load();
}

void DesignThreadPool::startThreads (int wanted)
{
    if (started.load() >= wanted)
        return;
    const std::lock_guard<std::mutex> lock (startMutex);
    // A thread the system refuses only makes the loop slower: the caller runs what nobody takes.
    try
    {
        while (static_cast<int> (threads.size()) < wanted)
        {
            const int k = static_cast<int> (threads.size());
            threads.emplace_back ([this, k] { threadMain (k); });
            started.store (k + 1);
        }
    }
    catch (const std::system_error&)
    {
    }
}

// Runs indices of the job until none is left; the job stays alive meanwhile (its poster waits for
// every index, and for every visitor of its slot).
void DesignThreadPool::runIndices (Job& job)
{
    const AsPoster asPoster (job.floatModes, job.threads);
    for (int index = job.next.fetch_add (1); index < job.n; index = job.next.fetch_add (1))
    {
        if (! job.failed.load())
        {
            try
            {
                job.fn (index);
            }
            catch (...)
            {
                if (! job.failed.exchange (true))
                    job.error = std::current_exception();
            }
        }
        instance().finishOne (job);
    }
}

void DesignThreadPool::finishOne (Job& job)
{
    // Only the poster waits for a loop's end, so only it is woken, and only when it sleeps: waking
    // every sleeping pool thread here cost the last index a system call on each loop's path.
    if (job.finished.fetch_add (1) + 1 == job.n && job.posterAsleep.load())
        job.finished.notify_all();
}

// poolThread is the pool thread's number, or -1 for a posting thread that waits for its own job.
// A job with the count 1 is never posted, so nobody else ever runs its indices.
bool DesignThreadPool::helpInSlot (Slot& slot, int poolThread)
{
    const Job* seen = slot.job.load (std::memory_order_relaxed);
    if (seen == nullptr || seen == closingMark())
        return false;
    slot.visitors.fetch_add (1);
    Job* job = slot.job.load();
    const bool helps = job != nullptr && job != closingMark() && poolThread < job->threads - 1 && job->next.load() < job->n;
    if (helps)
        runIndices (*job);
    slot.visitors.fetch_sub (1);
    return helps;
}

bool DesignThreadPool::helpAnyone (int poolThread)
{
    bool helped = false;
    for (auto& slot : slots)
        helped = helpInSlot (slot, poolThread) || helped;
    return helped;
}

// A pool thread sleeps unless `epoch` moved past `seen`; every post raises it and wakes sleepers.
void DesignThreadPool::sleepUntilPosted (std::uint32_t seen)
{
    sleepers.fetch_add (1);
    epoch.wait (seen);
    sleepers.fetch_sub (1);
}

// The poster sleeps until its last index has finished (it no longer wakes to help other loops:
// the pool's threads do that).
void DesignThreadPool::sleepUntilFinished (Job& job)
{
    job.posterAsleep.store (true);
    const int finished = job.finished.load();
    if (finished < job.n)
        job.finished.wait (finished);
    job.posterAsleep.store (false);
}

void DesignThreadPool::parallelFor (int n, IndexBody fn)
{
    const int count = designThreads();
    if (count <= 1 || n <= 1)
    {
        for (int i = 0; i < n; ++i)
            fn (i);
        return;
    }
    startThreads (count - 1);

    Job job (fn, n, count);
    Slot* slot = nullptr;
    for (auto& s : slots)
    {
        Job* expected = nullptr;
        if (s.job.compare_exchange_strong (expected, &job))
        {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) // every slot taken: the loop runs here, in order
    {
        for (int i = 0; i < n; ++i)
            fn (i);
        return;
    }
    epoch.fetch_add (1);
    if (sleepers.load() > 0)
        epoch.notify_all();

    runIndices (job);
    auto idleSince = std::chrono::steady_clock::now();
    while (job.finished.load() < n)
    {
        if (helpAnyone (-1))
        {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (job.finished.load() >= n)
            break;
        if (std::chrono::steady_clock::now() - idleSince < kSpinTime)
        {
            relax();
            continue;
        }
        sleepUntilFinished (job);
    }
    // The slot stays taken until its last visitor has left, so a new loop posted into it cannot
    // keep this finished one waiting.
    slot->job.store (closingMark());
    while (slot->visitors.load() != 0)
        relax();
    slot->job.store (nullptr);
    if (job.error)
        std::rethrow_exception (job.error);
}

void DesignThreadPool::threadMain (int k)
{
    auto idleSince = std::chrono::steady_clock::now();
    while (! stop.load())
    {
        if (helpAnyone (k))
        {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        const std::uint32_t seen = epoch.load();
        if (stop.load())
            break;
        if (std::chrono::steady_clock::now() - idleSince < kSpinTime)
        {
            relax();
            continue;
        }
        // Nothing was posted since `seen` was read, or the scan below finds it.
        // Woken without work (a loop this thread may not help, or taken by others): straight
        // back to sleep; only work done restarts the spin.
        if (! helpAnyone (k))
            sleepUntilPosted (seen);
    }
}
} // namespace qv::rvb::room::design
