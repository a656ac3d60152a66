#include "design/DesignThreadPool.h"

#include <algorithm>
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

void runParallel (int n, const std::function<void (int)>& fn)
{
    if (designThreads() > 1 && n > 1)
    {
        DesignThreadPool::instance().parallelFor (n, fn);
        return;
    }
    for (int i = 0; i < n; ++i)
        fn (i);
}

void runParallelPieces (int n, int piecesPerThread, const std::function<void (int from, int to)>& fn)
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

DesignThreadPool& DesignThreadPool::instance()
{
    static DesignThreadPool pool;
    return pool;
}

DesignThreadPool::~DesignThreadPool()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stop = true;
    }
    wake.notify_all();
    for (auto& t : threads)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

int DesignThreadPool::threadCount()
{
    std::lock_guard<std::mutex> lock (mutex);
    return static_cast<int> (threads.size());
}

// poolThread is the pool thread's number, or -1 for a posting thread that waits for its own job.
// A job posted with the count 1 is never listed, so nobody else ever runs its indices.
DesignThreadPool::Job* DesignThreadPool::firstJobWithIndicesLeft (int poolThread)
{
    for (Job* j : jobs)
        if (j->next < j->n && poolThread < j->threads - 1)
            return j;
    return nullptr;
}

void DesignThreadPool::runOneIndex (Job& job, std::unique_lock<std::mutex>& lock)
{
    const int index = job.next++;
    const bool skip = job.error != nullptr;
    lock.unlock();
    std::exception_ptr caught;
    if (! skip)
    {
        const AsPoster asPoster (job.floatModes, job.threads);
        try
        {
            (*job.fn) (index);
        }
        catch (...)
        {
            caught = std::current_exception();
        }
    }
    lock.lock();
    if (caught && ! job.error)
        job.error = caught;
    if (++job.finished == job.n)
        wake.notify_all();
}

void DesignThreadPool::parallelFor (int n, const std::function<void (int)>& fn)
{
    if (n <= 0)
        return;
    const int count = designThreads();
    if (count <= 1)
    {
        for (int i = 0; i < n; ++i)
            fn (i);
        return;
    }
    Job job;
    job.n = n;
    job.fn = &fn;
    job.threads = count;
    job.floatModes = currentFloatModes();

    std::unique_lock<std::mutex> lock (mutex);
    // A thread the system refuses only makes the loop slower: the caller runs what nobody takes.
    try
    {
        while (static_cast<int> (threads.size()) < count - 1)
        {
            const int k = static_cast<int> (threads.size());
            threads.emplace_back ([this, k] { threadMain (k); });
        }
    }
    catch (const std::system_error&)
    {
    }
    jobs.push_back (&job);
    wake.notify_all();

    while (job.finished < job.n)
    {
        if (job.next < job.n)
            runOneIndex (job, lock);
        else if (Job* other = firstJobWithIndicesLeft (-1))
            runOneIndex (*other, lock);
        else
            wake.wait (lock);
    }
    std::erase (jobs, &job);
    lock.unlock();
    if (job.error)
        std::rethrow_exception (job.error);
}

void DesignThreadPool::threadMain (int k)
{
    std::unique_lock<std::mutex> lock (mutex);
    while (! stop)
    {
        if (Job* j = firstJobWithIndicesLeft (k))
            runOneIndex (*j, lock);
        else
            wake.wait (lock);
    }
}
} // namespace qv::rvb::room::design
