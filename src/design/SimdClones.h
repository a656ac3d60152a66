#pragma once

// Marks a hot loop function to be compiled twice, for AVX2 and for the baseline, picked at load
// time. The clones run the same operations in wider registers (no FMA contraction), so results do
// not change. Sanitizer runtimes cannot start before the loader resolves the clones, so
// instrumented builds keep the baseline only.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define QV_SIMD_CLONES
#else
#define QV_SIMD_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

namespace qv::rvb::room::design
{
/** The instruction sets of the solver's hand-widened kernels (the check-band energy model, the
    transform and the tap fit's four-tap rows). Every one gives the same numbers: the kernels do the same multiplies and adds per
    lane, never fused. */
enum class SimdIsa
{
    best, // the widest this CPU has (the default)
    avx512,
    avx2,
    baseline
};

/** Makes the kernels run with isa from now on, when this CPU has it (returns whether it does). For
    tests that compare the builds. [any] */
bool setSimdIsa (SimdIsa isa);

/** The instruction set the kernels run with now: never best. [any] */
SimdIsa simdIsa();
} // namespace qv::rvb::room::design
