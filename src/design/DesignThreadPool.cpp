#include "design/DesignThreadPool.h"

namespace qv::rvb::room::design
{
void runParallel (int n, const std::function<void (int)>& fn)
{
    if (kDesignThreads > 1 && n > 1)
    {
        DesignThreadPool::instance().parallelFor (n, fn);
        return;
    }
    for (int i = 0; i < n; ++i)
        fn (i);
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

DesignThreadPool::Job* DesignThreadPool::firstJobWithIndicesLeft()
{
    for (Job* j : jobs)
        if (j->next < j->n)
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
    Job job;
    job.n = n;
    job.fn = &fn;

    std::unique_lock<std::mutex> lock (mutex);
    while (static_cast<int> (threads.size()) < kDesignThreads - 1)
    {
        const int k = static_cast<int> (threads.size());
        threads.emplace_back ([this, k] { threadMain (k); });
    }
    jobs.push_back (&job);
    wake.notify_all();

    while (job.finished < job.n)
    {
        if (job.next < job.n)
            runOneIndex (job, lock);
        else if (Job* other = firstJobWithIndicesLeft())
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
        if (k >= kDesignThreads - 1)
        {
            wake.wait (lock);
            continue;
        }
        if (Job* j = firstJobWithIndicesLeft())
            runOneIndex (*j, lock);
        else
            wake.wait (lock);
    }
}
} // namespace qv::rvb::room::design
