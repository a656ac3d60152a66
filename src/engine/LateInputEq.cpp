#include "engine/LateInputEq.h"

#include "engine/AvxTranspose.h"
#include "engine/CpuFeatures.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace qv::room
{
namespace
{
bool sameDesignValues (const rvb::room::SvfStage& a, const rvb::room::SvfStage& b) noexcept
{
    return a.g == b.g && a.k == b.k && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2 && a.a1 == b.a1 && a.a2 == b.a2
           && a.a3 == b.a3;
}

void flushStates (std::array<rvb::room::SvfStage, LateInputEq::kMaxStages>& chain, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& s = chain[static_cast<std::size_t> (k)];
        if (std::abs (s.s1) < 1e-30f)
            s.s1 = 0.0f;
        if (std::abs (s.s2) < 1e-30f)
            s.s2 = 0.0f;
    }
}

// Four state-variable recursions side by side, one per lane.
struct Lanes
{
    __m128 a1, a2, a3, m0, m1, m2, s1, s2;
};

// Fills an unused lane: zero coefficients keep its states at zero.
constexpr rvb::room::SvfStage silentStage { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };

Lanes gather (const rvb::room::SvfStage& a, const rvb::room::SvfStage& b, const rvb::room::SvfStage& c,
              const rvb::room::SvfStage& d) noexcept
{
    return { _mm_setr_ps (a.a1, b.a1, c.a1, d.a1), _mm_setr_ps (a.a2, b.a2, c.a2, d.a2),
             _mm_setr_ps (a.a3, b.a3, c.a3, d.a3), _mm_setr_ps (a.m0, b.m0, c.m0, d.m0),
             _mm_setr_ps (a.m1, b.m1, c.m1, d.m1), _mm_setr_ps (a.m2, b.m2, c.m2, d.m2),
             _mm_setr_ps (a.s1, b.s1, c.s1, d.s1), _mm_setr_ps (a.s2, b.s2, c.s2, d.s2) };
}

// One sample through one stage on each lane, operation for operation as the scalar form:
// u1 = a1 s1 + a2 (v - s2); u2 = s2 + a2 s1 + a3 (v - s2); y = m0 v + m1 u1 + m2 u2.
inline __m128 tick (Lanes& l, __m128 v) noexcept
{
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 d = _mm_sub_ps (v, l.s2);
    const __m128 u1 = _mm_add_ps (_mm_mul_ps (l.a1, l.s1), _mm_mul_ps (l.a2, d));
    const __m128 u2 = _mm_add_ps (_mm_add_ps (l.s2, _mm_mul_ps (l.a2, l.s1)), _mm_mul_ps (l.a3, d));
    const __m128 y = _mm_add_ps (_mm_add_ps (_mm_mul_ps (l.m0, v), _mm_mul_ps (l.m1, u1)), _mm_mul_ps (l.m2, u2));
    l.s1 = _mm_sub_ps (_mm_mul_ps (two, u1), l.s1);
    l.s2 = _mm_sub_ps (_mm_mul_ps (two, u2), l.s2);
    return y;
}

// As tick, but lanes set in `keep` leave their states as they were.
inline __m128 tickKeeping (Lanes& l, __m128 v, __m128 keep) noexcept
{
    const __m128 s1 = l.s1, s2 = l.s2;
    const __m128 y = tick (l, v);
    l.s1 = _mm_or_ps (_mm_and_ps (keep, s1), _mm_andnot_ps (keep, l.s1));
    l.s2 = _mm_or_ps (_mm_and_ps (keep, s2), _mm_andnot_ps (keep, l.s2));
    return y;
}

// All bits set in lanes 0-1 when keepLo, in lanes 2-3 when keepHi.
inline __m128 keepMask (bool keepLo, bool keepHi) noexcept
{
    const int lo = keepLo ? -1 : 0, hi = keepHi ? -1 : 0;
    return _mm_castsi128_ps (_mm_setr_epi32 (lo, lo, hi, hi));
}

// Eight recursions side by side: mid and side of four consecutive stages.
struct WideLanes
{
    __m256 a1, a2, a3, m0, m1, m2, s1, s2;
};

__attribute__ ((target ("avx"))) inline __m256 wide (float a, float b, float c, float d) noexcept
{
    return _mm256_setr_ps (a, b, c, d, a, b, c, d);
}

// tick on eight lanes: the same operations in the same order.
__attribute__ ((target ("avx"))) inline __m256 wideTick (WideLanes& l, __m256 v) noexcept
{
    const __m256 two = _mm256_set1_ps (2.0f);
    const __m256 d = _mm256_sub_ps (v, l.s2);
    const __m256 u1 = _mm256_add_ps (_mm256_mul_ps (l.a1, l.s1), _mm256_mul_ps (l.a2, d));
    const __m256 u2 = _mm256_add_ps (_mm256_add_ps (l.s2, _mm256_mul_ps (l.a2, l.s1)), _mm256_mul_ps (l.a3, d));
    const __m256 y = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (l.m0, v), _mm256_mul_ps (l.m1, u1)),
                                    _mm256_mul_ps (l.m2, u2));
    l.s1 = _mm256_sub_ps (_mm256_mul_ps (two, u1), l.s1);
    l.s2 = _mm256_sub_ps (_mm256_mul_ps (two, u2), l.s2);
    return y;
}

// {before[6], before[7], now[0] .. now[5]}: each stage's input is the previous stage's last output.
__attribute__ ((target ("avx"))) inline __m256 shiftPair (__m256 before, __m256 now) noexcept
{
    const __m256 straddle = _mm256_permute2f128_ps (before, now, 0x21); // before[4..7], now[0..3]
    return _mm256_shuffle_ps (straddle, now, _MM_SHUFFLE (1, 0, 3, 2));
}

// Steps from..to - 1 of the chain while every stage is inside the chunk, with the registers'
// count known so that the states stay in registers from one sample to the next.
template <int R>
__attribute__ ((target ("avx"))) void steadySteps (WideLanes* lanes, __m256* y, float* mid, float* side, int from,
                                                   int to, int lag, int outLane) noexcept
{
    WideLanes l[R];
    __m256 v[R];
    for (int j = 0; j < R; ++j)
    {
        l[j] = lanes[j];
        v[j] = y[j];
    }
    for (int t = from; t < to; ++t)
    {
        const __m256 in = _mm256_castps128_ps256 (_mm_unpacklo_ps (_mm_load_ss (mid + t), _mm_load_ss (side + t)));
        const __m256 before0 = _mm256_permute2f128_ps (in, in, 0x00);
        const __m256 first = _mm256_shuffle_ps (before0, before0, _MM_SHUFFLE (1, 0, 1, 0));
        for (int j = R - 1; j > 0; --j)
            v[j] = wideTick (l[j], shiftPair (v[j - 1], v[j]));
        v[0] = wideTick (l[0], shiftPair (first, v[0]));
        alignas (32) float out[8];
        _mm256_store_ps (out, v[R - 1]);
        mid[t - lag] = out[outLane];
        side[t - lag] = out[outLane + 1];
    }
    for (int j = 0; j < R; ++j)
    {
        lanes[j] = l[j];
        y[j] = v[j];
    }
}
} // namespace

void LateInputEq::prepare (double sampleRate) noexcept
{
    warmLength = static_cast<int> (std::llround (0.04 * sampleRate));
    fadeLength = static_cast<int> (std::max (1LL, std::llround (0.02 * sampleRate)));
    useAvx = avxAllowed();
    loadFresh (nullptr, 0, nullptr, 0);
}

void LateInputEq::fill (Set& set, const Stage* mid, int midCount, const Stage* side, int sideCount) const noexcept
{
    for (int k = 0; k < kMaxStages; ++k)
    {
        auto& m = set.mid[static_cast<std::size_t> (k)];
        auto& s = set.side[static_cast<std::size_t> (k)];
        m = k < midCount ? mid[k] : identity();
        s = k < sideCount ? side[k] : identity();
        m.s1 = m.s2 = s.s1 = s.s2 = 0.0f;
    }
}

void LateInputEq::loadFresh (const Stage* mid, int midCount, const Stage* side, int sideCount) noexcept
{
    stages = std::min (kMaxStages, std::max ({ midCount, sideCount, 0 }));
    for (auto& set : sets)
        fill (set, mid, midCount, side, sideCount);
    current = 0;
    next = 1;
    queued = 2;
    mode = Mode::steady;
    queuedPending = false;
    warmRemaining = 0;
    fadePosition = 0;
    carried = 0;
    flushFrom = 0;
    refreshComing = false;
}

bool LateInputEq::matches (const Stage* mid, int midCount, const Stage* side, int sideCount) const noexcept
{
    if (midCount > stages || sideCount > stages)
        return false;
    const Set& latest = queuedPending ? sets[static_cast<std::size_t> (queued)]
                        : mode != Mode::steady ? sets[static_cast<std::size_t> (next)]
                                               : sets[static_cast<std::size_t> (current)];
    for (int k = 0; k < stages; ++k)
    {
        const auto ki = static_cast<std::size_t> (k);
        if (! sameDesignValues (latest.mid[ki], k < midCount ? mid[k] : identity()))
            return false;
        if (! sameDesignValues (latest.side[ki], k < sideCount ? side[k] : identity()))
            return false;
    }
    return true;
}

void LateInputEq::update (const Stage* mid, int midCount, const Stage* side, int sideCount) noexcept
{
    const bool tooLong = midCount > stages || sideCount > stages;
    const auto offer = [&] (Set& target) {
        const Set& from = sets[static_cast<std::size_t> (current)];
        if (tooLong)
        {
            for (std::size_t k = 0; k < kMaxStages; ++k)
            {
                const auto keepMid = target.mid[k], keepSide = target.side[k];
                target.mid[k] = from.mid[k];
                target.side[k] = from.side[k];
                target.mid[k].s1 = keepMid.s1;
                target.mid[k].s2 = keepMid.s2;
                target.side[k].s1 = keepSide.s1;
                target.side[k].s2 = keepSide.s2;
            }
            return;
        }
        for (std::size_t k = 0; k < kMaxStages; ++k)
        {
            const auto keepMid = target.mid[k], keepSide = target.side[k];
            target.mid[k] = static_cast<int> (k) < midCount ? mid[k] : identity();
            target.side[k] = static_cast<int> (k) < sideCount ? side[k] : identity();
            target.mid[k].s1 = keepMid.s1;
            target.mid[k].s2 = keepMid.s2;
            target.side[k].s1 = keepSide.s1;
            target.side[k].s2 = keepSide.s2;
        }
    };

    if (mode == Mode::steady)
    {
        auto& n = sets[static_cast<std::size_t> (next)];
        n = sets[static_cast<std::size_t> (current)]; // states carried over from the running set
        offer (n);
        refreshComing = carried > 0; // taken again when the samples in flight are out
        mode = Mode::warming;
        warmRemaining = warmLength;
    }
    else if (mode == Mode::warming && warmRemaining == warmLength)
    {
        offer (sets[static_cast<std::size_t> (next)]);
    }
    else
    {
        offer (sets[static_cast<std::size_t> (queued)]);
        queuedPending = true;
    }
}

void LateInputEq::runOne (Set& set, int count, float* mid, float* side, int n) noexcept
{
    // Register j holds stages 2j and 2j+1 of mid and side; stage k lags the input by k samples,
    // so every stage in a step is independent of the others and their latencies overlap.
    if (count <= 0 || n <= 0)
        return;
    const int regs = (count + 1) / 2;
    Lanes lanes[(kMaxStages + 1) / 2];
    __m128 y[(kMaxStages + 1) / 2];
    for (int j = 0; j < regs; ++j)
    {
        const auto lo = static_cast<std::size_t> (2 * j), hi = lo + 1;
        const bool phantom = 2 * j + 1 >= count;
        lanes[j] = gather (set.mid[lo], set.side[lo], phantom ? silentStage : set.mid[hi],
                           phantom ? silentStage : set.side[hi]);
        y[j] = _mm_setzero_ps();
    }

    const int steps = n + count - 1;
    const bool lastInHigh = count % 2 == 0;
    for (int t = 0; t < steps; ++t)
    {
        const __m128 in = t < n ? _mm_unpacklo_ps (_mm_load_ss (mid + t), _mm_load_ss (side + t)) : _mm_setzero_ps();
        const int lagLo = std::max (0, t - n + 1), lagHi = std::min (t, count - 1);
        if (lagLo == 0 && lagHi == count - 1)
        {
            for (int j = regs - 1; j > 0; --j)
                y[j] = tick (lanes[j], _mm_shuffle_ps (y[j - 1], y[j], _MM_SHUFFLE (1, 0, 3, 2)));
            y[0] = tick (lanes[0], _mm_shuffle_ps (in, y[0], _MM_SHUFFLE (1, 0, 1, 0)));
        }
        else
        {
            // Filling or draining: only stages whose sample lies inside the chunk may move.
            for (int j = lagHi / 2; j >= lagLo / 2; --j)
            {
                const __m128 v = j > 0 ? _mm_shuffle_ps (y[j - 1], y[j], _MM_SHUFFLE (1, 0, 3, 2))
                                       : _mm_shuffle_ps (in, y[0], _MM_SHUFFLE (1, 0, 1, 0));
                const bool keepLo = 2 * j < lagLo, keepHi = 2 * j + 1 > lagHi;
                if (keepLo || keepHi)
                    y[j] = tickKeeping (lanes[j], v, keepMask (keepLo, keepHi));
                else
                    y[j] = tick (lanes[j], v);
            }
        }
        if (t >= count - 1)
        {
            alignas (16) float out[4];
            _mm_store_ps (out, y[regs - 1]);
            const int i = t - (count - 1);
            mid[i] = out[lastInHigh ? 2 : 0];
            side[i] = out[lastInHigh ? 3 : 1];
        }
    }

    for (int j = 0; j < regs; ++j)
    {
        const auto lo = static_cast<std::size_t> (2 * j), hi = lo + 1;
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, lanes[j].s1);
        _mm_store_ps (s2, lanes[j].s2);
        set.mid[lo].s1 = s1[0];
        set.mid[lo].s2 = s2[0];
        set.side[lo].s1 = s1[1];
        set.side[lo].s2 = s2[1];
        if (2 * j + 1 < count)
        {
            set.mid[hi].s1 = s1[2];
            set.mid[hi].s2 = s2[2];
            set.side[hi].s1 = s1[3];
            set.side[hi].s2 = s2[3];
        }
    }
}

__attribute__ ((target ("avx"))) int LateInputEq::runOneAvx (Set& set, int count, float* mid, float* side, int n,
                                                               bool drain) noexcept
{
    // Register j holds stages 4j .. 4j + 3, mid and side of each side by side; stage k lags the
    // input by k samples, as in runOne. Step t takes input sample t into stage 0 and, in stage k,
    // sample t - k (counted from this chunk's first; the `carried` samples before it are in flight).
    if (count <= 0)
        return n;
    const int lag = count - 1;
    const int inFlight = carried;
    if (n <= 0 && inFlight == 0)
        return 0;
    constexpr int kMaxRegs = (kMaxStages + 3) / 4;
    static_assert (kMaxRegs == 3, "the steady steps are dispatched for one to three registers");
    const int regs = (count + 3) / 4;
    WideLanes lanes[kMaxRegs];
    __m256 y[kMaxRegs];
    __m256 stageOf[kMaxRegs]; // each lane's stage number, for the filling and draining masks
    for (int j = 0; j < regs; ++j)
    {
        // A stage's m0 .. m2, a1 .. a3, s1, s2 lie side by side: eight rows (mid and side of four
        // stages), transposed into one register per value.
        static_assert (offsetof (rvb::room::SvfStage, s2) - offsetof (rvb::room::SvfStage, m0) == 7 * sizeof (float));
        __m256 r[8];
        for (int q = 0; q < 4; ++q)
        {
            const int k = 4 * j + q;
            const auto ks = static_cast<std::size_t> (k);
            r[2 * q] = _mm256_loadu_ps (&(k < count ? set.mid[ks] : silentStage).m0);
            r[2 * q + 1] = _mm256_loadu_ps (&(k < count ? set.side[ks] : silentStage).m0);
        }
        transpose8x8 (r);
        lanes[j] = { r[3], r[4], r[5], r[0], r[1], r[2], r[6], r[7] };
        y[j] = inFlight > 0 ? _mm256_load_ps (carriedOut[j]) : _mm256_setzero_ps();
        const auto base = static_cast<float> (4 * j);
        stageOf[j] = _mm256_add_ps (_mm256_set1_ps (base), wide (0.0f, 0.0f, 1.0f, 1.0f));
        stageOf[j] = _mm256_blend_ps (stageOf[j], _mm256_add_ps (_mm256_set1_ps (base), wide (2.0f, 2.0f, 3.0f, 3.0f)),
                                      0xf0);
    }

    // Step t's output (the last stage's) is output sample t - outLag.
    const int outLag = lag - inFlight;
    const int steps = drain ? n + lag : n;
    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 tiny = _mm256_set1_ps (1e-30f);
    for (int t = 0; t < steps; ++t)
    {
        const int lagLo = std::max (0, t - n + 1), lagHi = std::min (lag, t + inFlight);
        if (lagLo == 0 && lagHi == lag && t < n && flushFrom == 0)
        {
            // Every stage inside the chunk until sample n - 1 comes in.
            switch (regs)
            {
                case 1: steadySteps<1> (lanes, y, mid, side, t, n, outLag, 2 * (lag % 4)); break;
                case 2: steadySteps<2> (lanes, y, mid, side, t, n, outLag, 2 * (lag % 4)); break;
                default: steadySteps<3> (lanes, y, mid, side, t, n, outLag, 2 * (lag % 4)); break;
            }
            t = n - 1;
            continue;
        }
        const __m256 in = t < n ? _mm256_castps128_ps256 (_mm_unpacklo_ps (_mm_load_ss (mid + t), _mm_load_ss (side + t)))
                                : _mm256_setzero_ps();
        // The input pair sits where shiftPair takes the previous register's last pair from.
        const __m256 before0 = _mm256_permute2f128_ps (in, in, 0x00);
        const __m256 first = _mm256_shuffle_ps (before0, before0, _MM_SHUFFLE (1, 0, 1, 0));
        // Filling or draining: only stages whose sample lies inside the chunk, or in flight, may move.
        const __m256 lo = _mm256_set1_ps (static_cast<float> (lagLo)), hi = _mm256_set1_ps (static_cast<float> (lagHi));
        for (int j = lagHi / 4; j >= lagLo / 4; --j)
        {
            const __m256 v = shiftPair (j > 0 ? y[j - 1] : first, y[j]);
            // Spare lanes past the last stage are silent and may move.
            if (4 * j >= lagLo && std::min (4 * j + 3, count - 1) <= lagHi)
            {
                y[j] = wideTick (lanes[j], v);
                continue;
            }
            const __m256 keep = _mm256_or_ps (_mm256_cmp_ps (stageOf[j], lo, _CMP_LT_OQ),
                                              _mm256_cmp_ps (stageOf[j], hi, _CMP_GT_OQ));
            const __m256 s1 = lanes[j].s1, s2 = lanes[j].s2;
            y[j] = wideTick (lanes[j], v);
            lanes[j].s1 = _mm256_blendv_ps (lanes[j].s1, s1, keep);
            lanes[j].s2 = _mm256_blendv_ps (lanes[j].s2, s2, keep);
        }
        if (flushFrom > 0)
        {
            // This step took stage flushFrom's last sample of the flushed chunk.
            auto& l = lanes[flushFrom / 4];
            const __m256 stage = _mm256_cmp_ps (stageOf[flushFrom / 4], _mm256_set1_ps (static_cast<float> (flushFrom)),
                                                _CMP_EQ_OQ);
            for (__m256* state : { &l.s1, &l.s2 })
            {
                const __m256 zero = _mm256_and_ps (stage, _mm256_cmp_ps (_mm256_and_ps (*state, absMask), tiny, _CMP_LT_OQ));
                *state = _mm256_andnot_ps (zero, *state);
            }
            flushFrom = flushFrom < lag ? flushFrom + 1 : 0;
        }
        if (lagHi == lag)
        {
            alignas (32) float out[8];
            _mm256_store_ps (out, y[regs - 1]);
            const int i = t - outLag;
            const int outLane = 2 * (lag % 4);
            mid[i] = out[outLane];
            side[i] = out[outLane + 1];
        }
    }

    carried = drain ? 0 : std::min (lag, n + inFlight);
    for (int j = 0; j < regs; ++j)
    {
        alignas (32) float s1[8], s2[8];
        _mm256_store_ps (s1, lanes[j].s1);
        _mm256_store_ps (s2, lanes[j].s2);
        for (int q = 0; q < 4 && 4 * j + q < count; ++q)
        {
            const auto ks = static_cast<std::size_t> (4 * j + q);
            set.mid[ks].s1 = s1[2 * q];
            set.mid[ks].s2 = s2[2 * q];
            set.side[ks].s1 = s1[2 * q + 1];
            set.side[ks].s2 = s2[2 * q + 1];
        }
        if (carried > 0)
            _mm256_store_ps (carriedOut[j], y[j]);
    }
    return n + inFlight - carried;
}

void LateInputEq::runBoth (Set& now, Set& coming, int count, float* mid, float* side, float* nextMid, float* nextSide,
                           int n) noexcept
{
    // Register k holds stage k of both sets' mid and side, lagging the input by k samples.
    if (count <= 0)
    {
        std::copy (mid, mid + n, nextMid);
        std::copy (side, side + n, nextSide);
        return;
    }
    Lanes lanes[kMaxStages] {};
    __m128 y[kMaxStages];
    for (int k = 0; k < count; ++k)
    {
        const auto ks = static_cast<std::size_t> (k);
        lanes[k] = gather (now.mid[ks], now.side[ks], coming.mid[ks], coming.side[ks]);
        y[k] = _mm_setzero_ps();
    }

    const int steps = n + count - 1;
    for (int t = 0; t < steps; ++t)
    {
        const int lagLo = std::max (0, t - n + 1), lagHi = std::min (t, count - 1);
        for (int k = lagHi; k >= std::max (lagLo, 1); --k)
            y[k] = tick (lanes[k], y[k - 1]);
        if (lagLo == 0)
        {
            const __m128 in = _mm_unpacklo_ps (_mm_load_ss (mid + t), _mm_load_ss (side + t));
            y[0] = tick (lanes[0], _mm_movelh_ps (in, in));
        }
        if (t >= count - 1)
        {
            alignas (16) float out[4];
            _mm_store_ps (out, y[count - 1]);
            const int i = t - (count - 1);
            mid[i] = out[0];
            side[i] = out[1];
            nextMid[i] = out[2];
            nextSide[i] = out[3];
        }
    }

    for (int k = 0; k < count; ++k)
    {
        const auto ks = static_cast<std::size_t> (k);
        alignas (16) float s1[4], s2[4];
        _mm_store_ps (s1, lanes[k].s1);
        _mm_store_ps (s2, lanes[k].s2);
        now.mid[ks].s1 = s1[0];
        now.mid[ks].s2 = s2[0];
        now.side[ks].s1 = s1[1];
        now.side[ks].s2 = s2[1];
        coming.mid[ks].s1 = s1[2];
        coming.mid[ks].s2 = s2[2];
        coming.side[ks].s1 = s1[3];
        coming.side[ks].s2 = s2[3];
    }
}

void LateInputEq::processPart (float* mid, float* side, int n) noexcept
{
    float nextMid[rt::kChunk], nextSide[rt::kChunk];
    runBoth (sets[static_cast<std::size_t> (current)], sets[static_cast<std::size_t> (next)], stages, mid, side, nextMid,
             nextSide, n);

    if (mode == Mode::warming)
    {
        warmRemaining -= n;
        if (warmRemaining <= 0)
        {
            mode = Mode::fading;
            fadePosition = 0;
        }
        return;
    }

    const double pi = 3.14159265358979323846;
    for (int j = 0; j < n; ++j)
    {
        const auto w = static_cast<float> (0.5 - 0.5 * std::cos (pi * (fadePosition + j + 1) / fadeLength));
        mid[j] = w * nextMid[j] + (1.0f - w) * mid[j];
        side[j] = w * nextSide[j] + (1.0f - w) * side[j];
    }
    fadePosition += n;
    if (fadePosition >= fadeLength)
    {
        std::swap (current, next);
        mode = Mode::steady;
        if (queuedPending)
        {
            auto& n2 = sets[static_cast<std::size_t> (next)];
            const auto& q = sets[static_cast<std::size_t> (queued)];
            const auto& c = sets[static_cast<std::size_t> (current)];
            for (std::size_t k = 0; k < kMaxStages; ++k)
            {
                n2.mid[k] = q.mid[k];
                n2.side[k] = q.side[k];
                n2.mid[k].s1 = c.mid[k].s1;
                n2.mid[k].s2 = c.mid[k].s2;
                n2.side[k].s1 = c.side[k].s1;
                n2.side[k].s2 = c.side[k].s2;
            }
            queuedPending = false;
            warmRemaining = warmLength;
            mode = Mode::warming;
        }
    }
}

int LateInputEq::process (float* mid, float* side, int n, bool flushDenormals, bool mayCarry) noexcept
{
    auto& now = sets[static_cast<std::size_t> (current)];
    if (mode == Mode::steady && useAvx)
    {
        // A flush still owed from the last grid chunk is settled by draining (as is a short chain).
        const bool drain = ! mayCarry || stages < 2 || (flushDenormals && flushFrom > 0);
        const int written = runOneAvx (now, stages, mid, side, n, drain);
        if (flushDenormals && carried > 0)
        {
            // Stage 0 has taken the chunk's last sample; the later stages take it in the next
            // steps and are flushed then, so every state is flushed at the same sample as when
            // the chain drains.
            flushStates (now.mid, 1);
            flushStates (now.side, 1);
            flushFrom = 1;
            return written;
        }
        if (flushDenormals)
            flushAll();
        return written;
    }

    int head = 0;
    if (carried > 0)
    {
        // A change-over begins: what is in flight leaves through the current set first.
        head = carried;
        std::memmove (mid + head, mid, static_cast<std::size_t> (n) * sizeof (float));
        std::memmove (side + head, side, static_cast<std::size_t> (n) * sizeof (float));
        runOneAvx (now, stages, mid, side, 0, true);
        mid += head;
        side += head;
    }
    if (refreshComing)
    {
        auto& coming = sets[static_cast<std::size_t> (next)];
        for (std::size_t k = 0; k < kMaxStages; ++k)
        {
            coming.mid[k].s1 = now.mid[k].s1;
            coming.mid[k].s2 = now.mid[k].s2;
            coming.side[k].s1 = now.side[k].s1;
            coming.side[k].s2 = now.side[k].s2;
        }
        refreshComing = false;
    }

    int done = 0;
    while (done < n)
    {
        if (mode == Mode::steady)
        {
            if (useAvx)
                runOneAvx (sets[static_cast<std::size_t> (current)], stages, mid + done, side + done, n - done, true);
            else
                runOne (sets[static_cast<std::size_t> (current)], stages, mid + done, side + done, n - done);
            break;
        }
        if (mode == Mode::warming && warmRemaining <= 0)
        {
            mode = Mode::fading;
            fadePosition = 0;
        }
        const int left = mode == Mode::warming ? warmRemaining : fadeLength - fadePosition;
        const int part = std::min (n - done, left);
        processPart (mid + done, side + done, part);
        done += part;
    }

    if (flushDenormals)
        flushAll();
    return head + n;
}

void LateInputEq::flushAll() noexcept
{
    for (const int s : { current, next })
    {
        flushStates (sets[static_cast<std::size_t> (s)].mid, stages);
        flushStates (sets[static_cast<std::size_t> (s)].side, stages);
    }
}

void LateInputEq::resetStates() noexcept
{
    carried = 0;
    flushFrom = 0;
    for (auto& set : sets)
        for (std::size_t k = 0; k < kMaxStages; ++k)
            set.mid[k].s1 = set.mid[k].s2 = set.side[k].s1 = set.side[k].s2 = 0.0f;
}
} // namespace qv::room
