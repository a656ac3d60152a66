// Counts every allocation, lock and wait made on the audio thread while the engine processes
// blocks after prepare. The hooks interpose malloc (the test binary's operator new allocates
// through it), the pthread lock calls and the futex system call for this test binary; they count only while the calling thread is inside
// process. Sanitizer builds bring their own interceptors, so the audit runs in plain builds.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)

#include "engine/RoomEngineHost.h"

#include "engine/RoomRenderer.h"
#include "EarlyDesignHooks.h"
#include "EngineTestSupport.h"
#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <thread>
#include <vector>

extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool auditing = false;
std::atomic<int> allocations { 0 };
std::atomic<int> frees { 0 };
std::atomic<int> locks { 0 };
std::atomic<int> waits { 0 };

void countAllocation() noexcept
{
    if (auditing)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

// Resolved without a function-local static: its initialisation guard may itself wait on a futex
// when two threads get there first together, which the audit would count.
template <typename Fn>
Fn realFunction (std::atomic<void*>& slot, const char* name) noexcept
{
    void* fn = slot.load (std::memory_order_acquire);
    if (fn == nullptr)
    {
        fn = dlsym (RTLD_NEXT, name);
        slot.store (fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn> (fn);
}

struct Audit
{
    Audit() noexcept { auditing = true; }
    ~Audit() { auditing = false; }
};
} // namespace

extern "C"
{
void* malloc (std::size_t n)
{
    countAllocation();
    return __libc_malloc (n);
}
void* calloc (std::size_t count, std::size_t n)
{
    countAllocation();
    return __libc_calloc (count, n);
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
    return *out != nullptr || n == 0 ? 0 : ENOMEM;
}
void free (void* p)
{
    if (auditing && p != nullptr)
        frees.fetch_add (1, std::memory_order_relaxed);
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<int (*) (pthread_mutex_t*)> (slot, "pthread_mutex_lock");
    if (auditing)
        locks.fetch_add (1, std::memory_order_relaxed);
    return real (m);
}
int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<int (*) (pthread_mutex_t*)> (slot, "pthread_mutex_trylock");
    if (auditing)
        locks.fetch_add (1, std::memory_order_relaxed);
    return real (m);
}
int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<int (*) (pthread_rwlock_t*)> (slot, "pthread_rwlock_rdlock");
    if (auditing)
        locks.fetch_add (1, std::memory_order_relaxed);
    return real (l);
}
int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<int (*) (pthread_rwlock_t*)> (slot, "pthread_rwlock_wrlock");
    if (auditing)
        locks.fetch_add (1, std::memory_order_relaxed);
    return real (l);
}
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<int (*) (pthread_cond_t*, pthread_mutex_t*)> (slot, "pthread_cond_wait");
    if (auditing)
        waits.fetch_add (1, std::memory_order_relaxed);
    return real (c, m);
}
int sem_wait (sem_t* s)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<int (*) (sem_t*)> (slot, "sem_wait");
    if (auditing)
        waits.fetch_add (1, std::memory_order_relaxed);
    return real (s);
}
long syscall (long number, ...)
{
    static std::atomic<void*> slot { nullptr };
    const auto real = realFunction<long (*) (long, ...)> (slot, "syscall");
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& x : a)
        x = va_arg (args, long);
    va_end (args);
    if (auditing && number == SYS_futex)
    {
        const long op = a[1] & FUTEX_CMD_MASK;
        if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI)
            waits.fetch_add (1, std::memory_order_relaxed);
    }
    return real (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;

TEST (RealtimeAudit, TheCountersSeeWhatTheyShould)
{
    // The audit itself must notice an allocation and a lock, or its zeros prove nothing.
    allocations = 0;
    locks = 0;
    waits = 0;
    {
        const Audit audit;
        int word = 0; // a futex wait that returns at once (the word is not 1)
        syscall (SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
        void* p = ::operator new (16); // a direct call, which the compiler may not leave out
        ::operator delete (p);
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock (&m);
        pthread_mutex_unlock (&m);
    }
    EXPECT_EQ (allocations.load(), 1);
    EXPECT_EQ (locks.load(), 1);
    EXPECT_EQ (waits.load(), 1);
}

TEST (RealtimeAudit, ProcessNeverAllocatesLocksOrWaitsAfterPrepare)
{
    DesignHooks hooks;
    hooks.full = [] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        out = *makeDesign (fs, static_cast<float> (1.0 / r.design.widthM), static_cast<std::uint64_t> (r.design.widthM * 1e3));
        // A sounding late part whose delays follow the width: small moves glide, larger ones
        // start new slots, so loading, fades and retiring run under the audit too.
        out.late = *makeLateDesign (fs, std::max (0.3, r.design.decayS), r.design.widthM / 5.0, true);
        return true;
    };
    hooks.early = [] (const DesignRequest& r, double fs, std::span<const std::uint32_t>, rvb::room::EarlyDesignRT& out) {
        out = *makeEarlyDesign (*makeDesign (fs, 0.5f, static_cast<std::uint64_t> (r.design.widthM * 1e3) + 1));
        return true;
    };
    RoomEngineHost engine (hooks);
    RecordingHook eq;
    engine.setPostEqHook (&eq);
    EngineParams p;
    p.directOff = false;
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));

    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    PostEqParams bands;
    allocations = frees = locks = waits = 0;
    const auto firstInstalled = engine.renderer().installedRequestId();
    int blocks = 0;
    for (int b = 0; b < 3000; ++b, ++blocks)
    {
        p.widthM = 5.0 + 0.01 * (b % 50);   // a moving room control: posts and results
        p.mixPct = 20.0 + (b % 60);         // moving output controls: ramps
        p.bypass = (b / 500) % 2 == 1;
        bands.bands[1].gainDb = b % 12;
        const int n = 1 + (b * 37) % 512;
        {
            const Audit audit;
            engine.process (left.data(), right.data(), left.data(), right.data(), n, p, bands);
        }
        if (b % 10 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // let designs arrive
    }
    engine.release();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_EQ (waits.load(), 0);
    // The run took results and installed them, so those paths were audited too.
    EXPECT_GT (engine.renderer().installedRequestId(), firstInstalled + 10);
    EXPECT_GT (engine.renderer().lateRenderer().installCount(), 10);
    EXPECT_EQ (blocks, 3000);
}
TEST (RealtimeAudit, EarlyFieldAndDirectPathOfRealDesignsNeverAllocateLockOrWait)
{
    // Real early designs: a moving listener makes lanes glide, cross-fade and change diffusers.
    RoomEngineHost engine (earlyDesignHooks());
    RecordingHook eq;
    engine.setPostEqHook (&eq);
    EngineParams p;
    p.directOff = false;
    p.mixPct = 100.0;
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));

    std::vector<float> left (512), right (512);
    allocations = frees = locks = waits = 0;
    const auto firstInstalled = engine.renderer().installedRequestId();
    for (int b = 0; b < 1500; ++b)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.1f * std::sin (0.03f * static_cast<float> (b * 512 + static_cast<int> (i)));
            right[i] = -left[i];
        }
        p.listenerX = 0.3 + 0.002 * (b % 200);       // small steps: glides
        p.sourceY = (b / 300) % 2 == 0 ? 0.16 : 0.4; // jumps: cross-fades
        p.widthM = (b / 500) % 2 == 0 ? 6.0 : 6.5;   // volume: diffuser changes
        const int n = 1 + (b * 53) % 512;
        {
            const Audit audit;
            engine.process (left.data(), right.data(), left.data(), right.data(), n, p, PostEqParams {});
        }
        if (b % 10 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    engine.release();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (frees.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    EXPECT_EQ (waits.load(), 0);
    EXPECT_GT (engine.renderer().installedRequestId(), firstInstalled + 10);
}
} // namespace

#endif
