/*
 * Counts allocations, frees, lock calls and waits made by threads that have opened an AuditScope,
 * by replacing the functions that perform them. Under AddressSanitizer or ThreadSanitizer, whose
 * allocators stay in place, only global operator new and delete are replaced, and auditAvailable
 * reports false. Otherwise the C allocation functions, pthread locks and condition waits, sem_wait
 * and futex waits made through syscall are interposed and forwarded to glibc or to the next
 * definition found by dlsym. Totals are process-wide atomics cleared by resetAudit, and each
 * thread also keeps its own allocation count for AuditScope.
 */
#include "support/RealtimeAuditHooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Only calls made on a thread inside an AuditScope are counted, so work on other threads stays out
// of the totals.
thread_local bool auditing = false;
// Per-thread count that AuditScope::allocations takes differences of; resetAudit leaves it alone,
// so a scope's figure stays valid across a reset.
thread_local std::int64_t threadAllocations = 0;
std::atomic<std::int64_t> allocations { 0 };
std::atomic<std::int64_t> frees { 0 };
std::atomic<std::int64_t> locks { 0 };
std::atomic<std::int64_t> waits { 0 };

// Relaxed increments are enough here, because no other memory is ordered by these counters.
void count (std::atomic<std::int64_t>& counter) noexcept
{
    if (auditing)
        counter.fetch_add (1, std::memory_order_relaxed);
}

void countAllocation() noexcept
{
    if (auditing)
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
        ++threadAllocations;
    }
}
} // namespace

namespace qv::test
{
AuditCounts auditCounts() noexcept
{
    return { allocations.load(), frees.load(), locks.load(), waits.load() };
}
void resetAudit() noexcept { allocations = frees = locks = waits = 0; }
// Saves the thread's previous flag, so a nested scope ends without switching off the scope around
// it.
AuditScope::AuditScope() noexcept : start (threadAllocations), wasAuditing (auditing) { auditing = true; }
AuditScope::~AuditScope() { auditing = wasAuditing; }
std::int64_t AuditScope::allocations() const noexcept { return threadAllocations - start; }
} // namespace qv::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer's malloc stays in place; global operator new and delete are ours, on top of it.
namespace
{
// A zero-size request still gets a distinct non-null block. On failure, only the nothrow forms
// return null; the others throw.
void* countedNew (std::size_t size, bool nothrow)
{
    countAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    if (nothrow)
        return nullptr;
    throw std::bad_alloc();
}
void countedDelete (void* p) noexcept
{
    // Deleting null is not counted as a free.
    if (p != nullptr)
        count (frees);
    std::free (p);
}
} // namespace

namespace qv::test
{
bool auditAvailable() noexcept { return false; }
} // namespace qv::test

void* operator new (std::size_t size) { return countedNew (size, false); }
void* operator new[] (std::size_t size) { return countedNew (size, false); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedNew (size, true); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedNew (size, true); }
void operator delete (void* p) noexcept { countedDelete (p); }
void operator delete[] (void* p) noexcept { countedDelete (p); }
void operator delete (void* p, std::size_t) noexcept { countedDelete (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedDelete (p); }

#else

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>

// glibc's own allocator entry points; forwarding to these rather than to malloc keeps the calls
// from coming back into the replacements below.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Resolved without a function-local static: its initialisation guard may itself wait on a futex.
template <typename Fn>
Fn realFunction (std::atomic<void*>& slot, const char* name) noexcept
{
    // Two threads may both find the slot empty; both then call dlsym and store the same address.
    void* fn = slot.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        // RTLD_NEXT finds the next definition after this object's, which is the library function
        // these wrappers stand in front of.
        fn = dlsym (RTLD_NEXT, name);
        slot.store (fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn> (fn);
}

std::atomic<void*> mutexLockSlot, mutexTrylockSlot, rdlockSlot, wrlockSlot, condWaitSlot, condTimedwaitSlot,
    semWaitSlot, syscallSlot;
} // namespace

namespace qv::test
{
bool auditAvailable() noexcept { return true; }
} // namespace qv::test

extern "C"
{
void* malloc (std::size_t n)
{
    countAllocation();
    return __libc_malloc (n);
}
void* calloc (std::size_t c, std::size_t n)
{
    countAllocation();
    return __libc_calloc (c, n);
}
void* realloc (void* p, std::size_t n)
{
    countAllocation();
    return __libc_realloc (p, n);
}
void* aligned_alloc (std::size_t alignment, std::size_t n)
{
    countAllocation();
    return __libc_memalign (alignment, n);
}
int posix_memalign (void** out, std::size_t alignment, std::size_t n)
{
    countAllocation();
    *out = __libc_memalign (alignment, n);
    // Returns zero on success or for a zero-size request, and ENOMEM otherwise.
    return *out != nullptr || n == 0 ? 0 : ENOMEM;
}
void free (void* p)
{
    if (p != nullptr)
        count (frees);
    __libc_free (p);
}
int pthread_mutex_lock (pthread_mutex_t* m)
{
    count (locks);
    return realFunction<int (*) (pthread_mutex_t*)> (mutexLockSlot, "pthread_mutex_lock") (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    // A trylock is counted as a lock even though it never blocks.
    count (locks);
    return realFunction<int (*) (pthread_mutex_t*)> (mutexTrylockSlot, "pthread_mutex_trylock") (m);
}
int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    count (locks);
    return realFunction<int (*) (pthread_rwlock_t*)> (rdlockSlot, "pthread_rwlock_rdlock") (l);
}
int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    count (locks);
    return realFunction<int (*) (pthread_rwlock_t*)> (wrlockSlot, "pthread_rwlock_wrlock") (l);
}
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    count (waits);
    return realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*)> (condWaitSlot, "pthread_cond_wait") (c, m);
}
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    count (waits);
    return realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> (
        condTimedwaitSlot, "pthread_cond_timedwait") (c, m, t);
}
int sem_wait (sem_t* s)
{
    count (waits);
    return realFunction<int (*) (sem_t*)> (semWaitSlot, "sem_wait") (s);
}
long syscall (long number, ...)
{
    va_list args;
    va_start (args, number);
    // Six longs are read, the most any Linux system call takes, and all six are passed on, since
    // the number alone does not say how many arguments the caller gave.
    long a[6];
    for (auto& x : a)
        x = va_arg (args, long);
    va_end (args);
    if (number == SYS_futex)
    {
        // The futex operation is the second argument; the mask strips flag bits such as the
        // private and clock flags and leaves only the command.
        const long op = a[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI)
            count (waits);
    }
    return realFunction<long (*) (long, ...)> (syscallSlot, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}

#endif
