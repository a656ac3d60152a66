#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define QV_HAVE_MXCSR 1
#else
#define QV_HAVE_MXCSR 0
#endif

namespace qv::room
{
// Switches flush-to-zero and denormals-are-zero on or off for the current thread for the life of
// the object and restores the caller's modes when it ends (also when an exception leaves the
// scope). Rendering runs with both on; design jobs with both off, so that the solver sees full
// IEEE arithmetic whatever the host set.
class ScopedFloatModes
{
public:
    // [any] `flushDenormals` true: FTZ and DAZ on; false: both off.
    explicit ScopedFloatModes (bool flushDenormals) noexcept
    {
#if QV_HAVE_MXCSR
        saved = _mm_getcsr();
        setFlushDenormals (flushDenormals);
#else
        (void) flushDenormals;
#endif
    }

    ~ScopedFloatModes() noexcept
    {
#if QV_HAVE_MXCSR
        _mm_setcsr (saved);
#endif
    }

    ScopedFloatModes (const ScopedFloatModes&) = delete;
    ScopedFloatModes& operator= (const ScopedFloatModes&) = delete;

    // [any] Whether both FTZ and DAZ are on for this thread now.
    static bool flushDenormalsOn() noexcept
    {
#if QV_HAVE_MXCSR
        return (_mm_getcsr() & kBoth) == kBoth;
#else
        return false;
#endif
    }

    // [any] Whether FTZ or DAZ is on for this thread now.
    static bool anyFlushOn() noexcept
    {
#if QV_HAVE_MXCSR
        return (_mm_getcsr() & kBoth) != 0;
#else
        return false;
#endif
    }

    // [any] Sets both modes for this thread without restoring (tests use it to set a caller's mode).
    static void setFlushDenormals (bool on) noexcept
    {
#if QV_HAVE_MXCSR
        const unsigned csr = _mm_getcsr();
        _mm_setcsr (on ? (csr | kBoth) : (csr & ~kBoth));
#else
        (void) on;
#endif
    }

private:
#if QV_HAVE_MXCSR
    static constexpr unsigned kFtz = 0x8000u; // MXCSR flush-to-zero
    static constexpr unsigned kDaz = 0x0040u; // MXCSR denormals-are-zero
    static constexpr unsigned kBoth = kFtz | kDaz;
    unsigned saved = 0;
#endif
};
} // namespace qv::room
