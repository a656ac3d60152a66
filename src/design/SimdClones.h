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
