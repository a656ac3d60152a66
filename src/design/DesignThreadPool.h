#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The solver's parallel-loop service. The shipped thread count is 1: every loop runs on the calling
// thread in index order and no thread is ever started.

namespace qv::rvb::room::design
{
/** Threads working on one loop, the caller included. */
inline constexpr int kDesignThreads = 1;

/** Runs fn(0) .. fn(n - 1) and returns when all have run, or rethrows the first exception fn
    raised. Inline and in order when kDesignThreads is 1 or n <= 1 (an exception then ends the loop
    at once). [worker] */
void runParallel (int n, const std::function<void (int)>& fn);

/** Process-wide pool in which the posting thread takes part. Lists and counters are guarded by
    one mutex; fn always runs with it released, so fn must not share unprotected state between
    indices. Loops may nest; a waiting caller helps with other listed jobs. */
class DesignThreadPool
{
public:
    /** The pool, created on first use. [any] */
    static DesignThreadPool& instance();

    /** Same contract as runParallel, spread over kDesignThreads threads. [worker] */
    void parallelFor (int n, const std::function<void (int)>& fn);

    /** Pool threads started so far (0 with the shipped thread count). [any] */
    int threadCount();

    ~DesignThreadPool();
    DesignThreadPool (const DesignThreadPool&) = delete;
    DesignThreadPool& operator= (const DesignThreadPool&) = delete;

private:
    struct Job
    {
        int n = 0;
        const std::function<void (int)>* fn = nullptr;
        int next = 0;
        int finished = 0;
        std::exception_ptr error;
    };

    DesignThreadPool() = default;
    void runOneIndex (Job& job, std::unique_lock<std::mutex>& lock);
    Job* firstJobWithIndicesLeft();
    void threadMain (int k);

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::thread> threads;
    std::vector<Job*> jobs;
    bool stop = false;
};
} // namespace qv::rvb::room::design
