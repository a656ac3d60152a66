#include "engine/LateSlot.h"

#include "engine/AvxTranspose.h"
#include "engine/CrossFade.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace qv::room
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kQuietLevel = 3.1622778e-5f; // -90 dB

// One tap over n samples from a contiguous history run: x points at x[-(D+2)] for the chunk's
// first sample, so sample i reads x[i + 3], x[i + 2], x[i + 1], x[i] (newest first). The value is
// g (h0 x0 + h1 x1 + h2 x2 + h3 x3), times the sample's fade weight when there is one, written or
// added. Four samples to a register, with the operations of one sample at a time.
void tapRun (const float* x, const float (&h)[4], float g, const float* weight, bool overwrite, float* out, int n) noexcept
{
    int i = 0;
    const __m128 h0 = _mm_set1_ps (h[0]), h1 = _mm_set1_ps (h[1]), h2 = _mm_set1_ps (h[2]), h3 = _mm_set1_ps (h[3]);
    const __m128 gain = _mm_set1_ps (g);
    for (; i + 4 <= n; i += 4)
    {
        const float* p = x + i;
        const __m128 sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (h0, _mm_loadu_ps (p + 3)), _mm_mul_ps (h1, _mm_loadu_ps (p + 2))),
                                                   _mm_mul_ps (h2, _mm_loadu_ps (p + 1))),
                                       _mm_mul_ps (h3, _mm_loadu_ps (p)));
        __m128 v = _mm_mul_ps (gain, sum);
        if (weight != nullptr)
            v = _mm_mul_ps (_mm_loadu_ps (weight + i), v);
        _mm_storeu_ps (out + i, overwrite ? v : _mm_add_ps (_mm_loadu_ps (out + i), v));
    }
    for (; i < n; ++i)
    {
        const float* p = x + i;
        float v = g * (h[0] * p[3] + h[1] * p[2] + h[2] * p[1] + h[3] * p[0]);
        if (weight != nullptr)
            v = weight[i] * v;
        out[i] = overwrite ? v : out[i] + v;
    }
}
// x - x is 0 for every finite x and NaN otherwise; four lanes of such sums stay 0 while all are finite.
bool allFinite (const float* a, const float* b, int n) noexcept
{
    __m128 sum = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (a + i), y = _mm_loadu_ps (b + i);
        sum = _mm_add_ps (sum, _mm_add_ps (_mm_sub_ps (x, x), _mm_sub_ps (y, y)));
    }
    float rest = 0.0f;
    for (; i < n; ++i)
        rest += (a[i] - a[i]) + (b[i] - b[i]);
    sum = _mm_add_ps (sum, _mm_set1_ps (rest));
    return _mm_movemask_ps (_mm_cmpneq_ps (sum, _mm_setzero_ps())) == 0;
}

// One allpass diffuser over a stretch that does not wrap, eight samples to a register, the last
// group masked: reads the delayed values from `in`, writes the new ones to `out` (the same place in
// a ring; `delay` samples further on in a straight run). The delay is eight or more, so a group
// reads every value before it writes one.
__attribute__ ((target ("avx"))) void diffuseEight (const float* in, float* out, float* x, float g, int n) noexcept
{
    const __m256 gain = _mm256_set1_ps (g);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 d = _mm256_loadu_ps (in + i);
        const __m256 v = _mm256_add_ps (_mm256_loadu_ps (x + i), _mm256_mul_ps (gain, d));
        _mm256_storeu_ps (out + i, v);
        _mm256_storeu_ps (x + i, _mm256_sub_ps (d, _mm256_mul_ps (gain, v)));
    }
    if (i == n)
        return;
    const __m256i lanes = firstLanes (n - i);
    const __m256 d = _mm256_maskload_ps (in + i, lanes);
    const __m256 v = _mm256_add_ps (_mm256_maskload_ps (x + i, lanes), _mm256_mul_ps (gain, d));
    _mm256_maskstore_ps (out + i, lanes, v);
    _mm256_maskstore_ps (x + i, lanes, _mm256_sub_ps (d, _mm256_mul_ps (gain, v)));
}

// tapRun on mid and side at once, eight samples to a register (the same operations per sample).
__attribute__ ((target ("avx"))) void tapRunPair (const float* xm, const float* xs, const float (&h)[4], float g,
                                                 const float* weight, bool overwrite, float* outMid, float* outSide,
                                                 int n) noexcept
{
    const __m256 h0 = _mm256_set1_ps (h[0]), h1 = _mm256_set1_ps (h[1]), h2 = _mm256_set1_ps (h[2]),
                 h3 = _mm256_set1_ps (h[3]);
    const __m256 gain = _mm256_set1_ps (g);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const float* from[2] { xm + i, xs + i };
        float* to[2] { outMid + i, outSide + i };
        for (int c = 0; c < 2; ++c)
        {
            const float* p = from[c];
            const __m256 sum = _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (h0, _mm256_loadu_ps (p + 3)),
                                                                             _mm256_mul_ps (h1, _mm256_loadu_ps (p + 2))),
                                                               _mm256_mul_ps (h2, _mm256_loadu_ps (p + 1))),
                                                _mm256_mul_ps (h3, _mm256_loadu_ps (p)));
            __m256 v = _mm256_mul_ps (gain, sum);
            if (weight != nullptr)
                v = _mm256_mul_ps (_mm256_loadu_ps (weight + i), v);
            _mm256_storeu_ps (to[c], overwrite ? v : _mm256_add_ps (_mm256_loadu_ps (to[c]), v));
        }
    }
    if (i < n)
    {
        tapRun (xm + i, h, g, weight != nullptr ? weight + i : nullptr, overwrite, outMid + i, n - i);
        tapRun (xs + i, h, g, weight != nullptr ? weight + i : nullptr, overwrite, outSide + i, n - i);
    }
}

// The mid and side history runs that a tap of delay D reads over n samples: x[-k] for sample i
// lives at (write position + i - k), so the run starts at x[-(D+2)]. A run that wraps is first
// copied out in order into the two `wrapped` buffers (n + 3 samples each).
struct TapHistoryRun
{
    const float* mid;
    const float* side;
};
inline TapHistoryRun tapHistoryRun (const float* histMid, const float* histSide, int length, int writePosition, int delay,
                                    int n, float* wrappedMid, float* wrappedSide) noexcept
{
    const auto mask = static_cast<std::uint32_t> (length - 1);
    const std::uint32_t first = (static_cast<std::uint32_t> (writePosition) - static_cast<std::uint32_t> (delay) - 2u) & mask;
    const auto span = static_cast<std::uint32_t> (n + 3);
    if (first + span <= static_cast<std::uint32_t> (length))
        return { histMid + first, histSide + first };
    for (std::uint32_t k = 0; k < span; ++k)
    {
        wrappedMid[k] = histMid[(first + k) & mask];
        wrappedSide[k] = histSide[(first + k) & mask];
    }
    return { wrappedMid, wrappedSide };
}
} // namespace

__attribute__ ((target ("avx"))) void LateSlot::diffuseAvx (float* mid, float* side, int m) noexcept
{
    for (std::size_t k = 0; k < diffusers.size(); ++k)
    {
        auto& ap = diffusers[k];
        float* x = k < 4 ? mid : side;
        if (ap.position + m > diffuserStride)
        {
            std::memmove (ap.buffer, ap.buffer + ap.position - ap.delay, static_cast<std::size_t> (ap.delay) * sizeof (float));
            ap.position = ap.delay;
        }
        float* const out = ap.buffer + ap.position;
        diffuseEight (out - ap.delay, out, x, ap.gain, m);
        ap.position += m;
    }
}

__attribute__ ((target ("avx"))) void LateSlot::readSteadyTapsAvx (float (*tapMid)[rt::kChunk], float (*tapSide)[rt::kChunk],
                                                                  int n) noexcept
{
    const TapSet& set = taps[0];
    for (int t = 0; t < set.count; ++t)
    {
        const auto ti = static_cast<std::size_t> (t);
        const float h[4] { set.interp[ti][0], set.interp[ti][1], set.interp[ti][2], set.interp[ti][3] };
        float wrappedMid[rt::kChunk + 3], wrappedSide[rt::kChunk + 3];
        const auto run = tapHistoryRun (tapHistory[0].data(), tapHistory[1].data(), tapLength, tapWritePosition,
                                        set.delay[ti], n, wrappedMid, wrappedSide);
        tapRunPair (run.mid, run.side, h, set.gain[ti], nullptr, true, tapMid[t], tapSide[t], n);
    }
}

bool LateSlot::tapsReachPast (int samples) const noexcept
{
    const auto past = [samples] (const TapSet& set) {
        for (int t = 0; t < set.count; ++t)
            if (set.delay[static_cast<std::size_t> (t)] <= samples)
                return false;
        return true;
    };
    return past (taps[0]) && (tapFadeRemaining <= 0 || past (taps[1]));
}

void LateSlot::readTaps (float (*tapMid)[rt::kChunk], float (*tapSide)[rt::kChunk], int& tapCount, int n) noexcept
{
    // One tap set's reads, weighted per sample (null weights: 1).
    const auto addSet = [&] (const TapSet& set, const float* weight, bool overwrite) {
        for (int t = 0; t < set.count; ++t)
        {
            const auto ti = static_cast<std::size_t> (t);
            const float h[4] { set.interp[ti][0], set.interp[ti][1], set.interp[ti][2], set.interp[ti][3] };
            const float g = set.gain[ti];
            float wrappedMid[rt::kChunk + 3], wrappedSide[rt::kChunk + 3];
            const auto run = tapHistoryRun (tapHistory[0].data(), tapHistory[1].data(), tapLength, tapWritePosition,
                                            set.delay[ti], n, wrappedMid, wrappedSide);
            const float* xm = run.mid;
            const float* xs = run.side;
            if (useAvx)
                tapRunPair (xm, xs, h, g, weight, overwrite, tapMid[t], tapSide[t], n);
            else
            {
                tapRun (xm, h, g, weight, overwrite, tapMid[t], n);
                tapRun (xs, h, g, weight, overwrite, tapSide[t], n);
            }
        }
    };

    TapSet& cur = taps[0];
    if (tapFadeRemaining <= 0)
    {
        tapCount = cur.count;
        if (useAvx)
            readSteadyTapsAvx (tapMid, tapSide, n);
        else
            addSet (cur, nullptr, true);
        return;
    }

    TapSet& nxt = taps[1];
    tapCount = std::max (cur.count, nxt.count);
    float wOld[rt::kChunk], wNew[rt::kChunk];
    for (int i = 0; i < n; ++i)
    {
        if (tapFadeRemaining > 0)
            --tapFadeRemaining;
        if (tapFadeRemaining == 0)
        {
            wNew[i] = 1.0f;
            wOld[i] = 0.0f;
            continue;
        }
        const double g = 1.0 - static_cast<double> (tapFadeRemaining) / tapFadeLength;
        const auto w = crossFadeWeights (g, tapFadeLinear, tapFadeExponent);
        wNew[i] = w.incoming;
        wOld[i] = w.outgoing;
    }
    for (int t = 0; t < tapCount; ++t)
    {
        std::fill (tapMid[t], tapMid[t] + n, 0.0f);
        std::fill (tapSide[t], tapSide[t] + n, 0.0f);
    }
    addSet (cur, wOld, false);
    addSet (nxt, wNew, false);

    if (tapFadeRemaining == 0)
    {
        taps[0] = taps[1];
        if (queuedSet)
        {
            taps[1] = taps[2];
            queuedSet = false;
            startTapFade();
        }
    }
}

void LateSlot::runBridge (const float* rawMid, const float* rawSide, float* lateL, float* lateR, int n) noexcept
{
    const auto mask = static_cast<std::uint32_t> (bridgeLength - 1);
    const auto length = static_cast<std::uint32_t> (bridgeLength);
    const auto writePos = static_cast<std::uint32_t> (bridgeWritePosition);

    float xs[2][rt::kChunk];
    for (int c = 0; c < 2; ++c)
    {
        float* x = xs[c];
        std::copy (c == 0 ? rawMid : rawSide, (c == 0 ? rawMid : rawSide) + n, x);
        auto& chain = bridgeChain[static_cast<std::size_t> (c)];
        for (int k = 0; k < bridgeChainCount[static_cast<std::size_t> (c)]; ++k)
        {
            auto& st = chain[static_cast<std::size_t> (k)];
            float s1 = st.s1, s2 = st.s2;
            for (int i = 0; i < n; ++i)
            {
                const float v = x[i];
                const float y = st.b0 * v + s1;
                s1 = st.b1 * v - st.a1 * y + s2;
                s2 = st.b2 * v - st.a2 * y;
                x[i] = y;
            }
            st.s1 = s1;
            st.s2 = s2;
        }
    }
    float split[2][3][rt::kChunk];
    float* midBands[] { split[0][0], split[0][1], split[0][2] };
    float* sideBands[] { split[1][0], split[1][1], split[1][2] };
    bridgeSplit.process (xs[0], xs[1], midBands, sideBands, n);
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b)
        {
            float* buffer = bridgeBands[static_cast<std::size_t> (3 * c + b)];
            for (int i = 0; i < n; ++i)
                buffer[(writePos + static_cast<std::uint32_t> (i)) & mask] = split[c][b][i];
        }

    float fadeL[rt::kChunk], fadeR[rt::kChunk];
    float* dest[2] { lateL, lateR };
    if (bridgeIsFading)
    {
        std::fill (fadeL, fadeL + n, 0.0f);
        std::fill (fadeR, fadeR + n, 0.0f);
        dest[0] = fadeL;
        dest[1] = fadeR;
    }

    // List 2 x destination + source: destination 0 left, 1 right; source 0 mid, 1 side.
    for (int list = 0; list < rvb::room::kPulseLists; ++list)
    {
        float* out = dest[list / 2];
        const int source = list % 2;
        const auto& ps = pulses[static_cast<std::size_t> (list)];
        for (int p = 0; p < pulseCount[static_cast<std::size_t> (list)]; ++p)
        {
            const auto& pulse = ps[static_cast<std::size_t> (p)];
            const std::uint32_t start = (writePos - static_cast<std::uint32_t> (pulse.delay)) & mask;
            for (int b = 0; b < 3; ++b)
            {
                const float g = pulse.gain[static_cast<std::size_t> (b)];
                if (g == 0.0f)
                    continue;
                const float* buffer = bridgeBands[static_cast<std::size_t> (3 * source + b)];
                if (start + static_cast<std::uint32_t> (n) <= length)
                {
                    const float* run = buffer + start;
                    for (int i = 0; i < n; ++i)
                        out[i] += g * run[i];
                }
                else
                {
                    for (int i = 0; i < n; ++i)
                        out[i] += g * buffer[(start + static_cast<std::uint32_t> (i)) & mask];
                }
            }
        }
    }
    bridgeWritePosition = static_cast<int> ((writePos + static_cast<std::uint32_t> (n)) & mask);

    if (! bridgeIsFading)
        return;
    if (bridgeFadePosition < 0)
    {
        float u = 0.0f;
        for (int i = 0; i < n; ++i)
            u = std::max ({ u, std::abs (fadeL[i]), std::abs (fadeR[i]) });
        bridgeQuietCount = u < kQuietLevel ? bridgeQuietCount + n : 0;
        if (bridgeQuietCount >= bridgeQuietLimit)
            bridgeFadePosition = 0;
        for (int i = 0; i < n; ++i)
        {
            lateL[i] += fadeL[i];
            lateR[i] += fadeR[i];
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        float w = 0.0f;
        if (bridgeFadePosition < bridgeFadeLength)
        {
            ++bridgeFadePosition;
            w = static_cast<float> (0.5 + 0.5 * std::cos (kPi * bridgeFadePosition / bridgeFadeLength));
        }
        lateL[i] += w * fadeL[i];
        lateR[i] += w * fadeR[i];
    }
    if (bridgeFadePosition >= bridgeFadeLength)
        bridgeIsRunning = bridgeIsFading = false;
}

void LateSlot::flushBridge() noexcept
{
    for (auto& chain : bridgeChain)
        for (auto& st : chain)
        {
            if (std::abs (st.s1) < 1e-30f)
                st.s1 = 0.0f;
            if (std::abs (st.s2) < 1e-30f)
                st.s2 = 0.0f;
        }
    bridgeSplit.flushDenormals();
}

void LateSlot::recover() noexcept
{
    clearAll();
    inputEq.resetStates();
    network.zeroSectionStates();
    for (auto& chain : bridgeChain)
        for (auto& st : chain)
            st.s1 = st.s2 = 0.0f;
    bridgeSplit.reset();
    coherence.resetStates();
    isClean = false; // memory zero, but the slot is in use
    clearProgress = 0;
}

void LateSlot::process (const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals) noexcept
{
    // The equaliser may hand out up to kMaxStages - 1 samples more than n (those it kept in flight).
    float mid[rt::kChunk + LateInputEq::kMaxStages], side[rt::kChunk + LateInputEq::kMaxStages];
    float rawMid[rt::kChunk], rawSide[rt::kChunk];
    for (int i = 0; i < n; ++i)
    {
        mid[i] = (inL[i] + inR[i]) * 0.5f;
        side[i] = (inL[i] - inR[i]) * 0.5f;
    }
    const bool bridge = bridgeOn && bridgeIsRunning;
    if (bridge)
    {
        std::copy (mid, mid + n, rawMid);
        std::copy (side, side + n, rawSide);
    }

    // Samples the equaliser keeps in flight reach the tap history late, which no tap of this chunk
    // notices when every tap delay exceeds what can be in flight.
    const int inFlightBefore = inputEq.inFlight();
    const int m = inputEq.process (mid, side, n, flushDenormals, tapsReachPast (inputEq.stageCount() - 1));

    if (diffuseWide)
        diffuseAvx (mid, side, m);
    for (int k = 0; k < 8 && ! diffuseWide; ++k)
    {
        auto& ap = diffusers[static_cast<std::size_t> (k)];
        float* x = k < 4 ? mid : side;
        float* buffer = ap.buffer;
        int position = ap.position;
        const float g = ap.gain;
        const __m128 gain = _mm_set1_ps (g);
        // Stretches that do not wrap; with a delay of four or more, a group of four samples reads
        // every value before it writes one, so it runs in one register with the same arithmetic.
        for (int i = 0; i < m;)
        {
            const int end = i + std::min (m - i, ap.delay - position);
            if (useAvx && ap.delay >= 8)
            {
                diffuseEight (buffer + position, buffer + position, x + i, g, end - i);
                position += end - i;
                i = end;
            }
            if (ap.delay >= 4)
                for (; i + 4 <= end; i += 4, position += 4)
                {
                    const __m128 d = _mm_loadu_ps (buffer + position);
                    const __m128 v = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (gain, d));
                    _mm_storeu_ps (buffer + position, v);
                    _mm_storeu_ps (x + i, _mm_sub_ps (d, _mm_mul_ps (gain, v)));
                }
            for (; i < end; ++i, ++position)
            {
                const float d = buffer[position];
                const float v = x[i] + g * d;
                buffer[position] = v;
                x[i] = d - g * v;
            }
            if (position >= ap.delay)
                position = 0;
        }
        ap.position = position;
    }

    const int mask = tapLength - 1;
    {
        // In at most two stretches that do not wrap.
        const int at = (tapWritePosition - inFlightBefore) & mask;
        const int first = std::min (m, tapLength - at);
        std::copy (mid, mid + first, tapHistory[0].data() + at);
        std::copy (side, side + first, tapHistory[1].data() + at);
        std::copy (mid + first, mid + m, tapHistory[0].data());
        std::copy (side + first, side + m, tapHistory[1].data());
    }

    float tapMid[kMaxTaps][rt::kChunk], tapSide[kMaxTaps][rt::kChunk];
    int tapCount = 0;
    readTaps (tapMid, tapSide, tapCount, n);
    tapWritePosition = (tapWritePosition + n) & mask;

    float lateL[rt::kChunk], lateR[rt::kChunk];
    network.process (tapMid[0], tapSide[0], rt::kChunk, tapCount, lateL, lateR, n);

    if (bridge)
        runBridge (rawMid, rawSide, lateL, lateR, n);

    coherence.process (lateL, lateR, outL, outR, n);

    // A non-finite value (from overflowing input) would circulate in the network for ever:
    // the slot starts over from silence instead.
    if (! allFinite (outL, outR, n))
    {
        recover();
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }

    if (flushDenormals)
    {
        if (bridge)
            flushBridge();
        coherence.flushDenormals();
    }
}
} // namespace qv::room
