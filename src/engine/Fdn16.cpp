/*
 * A sixteen-line feedback delay network: each sample reads the oldest value of every line, mixes
 * those values into a stereo output, runs them through up to kSections damping sections in series
 * and a per-line gain, mixes them with a sixteen-point Hadamard transform, adds Hadamard-mixed
 * input taps, and writes a quarter of the result into a permuted line. tick does one sample in
 * scalar code. process runs chunks no longer than the shortest line through SSE2 or AVX versions
 * that keep tick's order of operations, and falls back to tick while coefficients glide. prepare
 * sizes the line memory, loadFresh installs a whole design and resets all state, and load swaps or
 * glides only the coefficients. The line memory, pos, the section states z and the current
 * coefficients now are shared by every path.
 */
#include "engine/Fdn16.h"

#include "engine/ResidentMemory.h"
#include "engine/AvxTranspose.h"
#include "engine/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

namespace qv::room
{
#if defined(__SSE2__)
namespace
{
inline void butterfly (__m128& a, __m128& b) noexcept
{
    // The sum is held aside because b is overwritten first, and both results need the old a and b.
    const __m128 sum = _mm_add_ps (a, b);
    b = _mm_sub_ps (a, b);
    a = sum;
}

// One pass of hadamard16's butterflies at a stride: pair J joins entries lo and lo + Stride.
template <int Stride, std::size_t... J>
inline void butterflyPass (__m128* r, std::index_sequence<J...>) noexcept
{
    (butterfly (r[(J / Stride) * 2 * Stride + J % Stride], r[(J / Stride) * 2 * Stride + J % Stride + Stride]), ...);
}

// The hadamard16 butterflies on sixteen registers, each holding one entry for four samples.
inline void hadamardColumns (float (*v)[rt::kChunk], int k0) noexcept
{
    // Each register lane is a separate sample, so four samples get the same butterflies
    // independently; v[j] + k0 must be 16-byte aligned for _mm_load_ps.
    __m128 r[16];
    for (int j = 0; j < 16; ++j)
        r[j] = _mm_load_ps (v[j] + k0);
    // For Stride 2 the pairs are (0,2), (1,3), (4,6), (5,7), (8,10) and so on: J / Stride picks
    // the block of 2 x Stride entries and J % Stride the offset inside it, which is the order of
    // the scalar loops in hadamard16.
    butterflyPass<1> (r, std::make_index_sequence<8>());
    butterflyPass<2> (r, std::make_index_sequence<8>());
    butterflyPass<4> (r, std::make_index_sequence<8>());
    butterflyPass<8> (r, std::make_index_sequence<8>());
    for (int j = 0; j < 16; ++j)
        _mm_store_ps (v[j] + k0, r[j]);
}
} // namespace
#endif

// An unnormalised Walsh-Hadamard transform in place: every output is a signed sum of all sixteen
// inputs, and applying it twice gives 16 times the input, which is why tick scales its results by
// 0.25 (H/4 keeps the vector's length).
void hadamard16 (float* v) noexcept
{
#if defined(__SSE2__)
    // The same butterflies in the same order as the scalar passes below, so the results are
    // identical: strides 1 and 2 inside each group of four, then 4 and 8 across groups.
    __m128 r[4];
    for (int g = 0; g < 4; ++g)
    {
        // An unaligned load, since v has no alignment requirement.
        __m128 x = _mm_loadu_ps (v + 4 * g);
        // stride 1: (a0 + a1, a0 - a1, a2 + a3, a2 - a3)
        const __m128 even = _mm_shuffle_ps (x, x, _MM_SHUFFLE (2, 2, 0, 0));
        const __m128 odd = _mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 1, 1));
        // _mm_set_epi32 lists lanes high to low, so only lanes 1 and 3 get the sign bit; adding
        // the sign-flipped value equals subtracting it exactly.
        const __m128 sign1 = _mm_castsi128_ps (_mm_set_epi32 (static_cast<int> (0x80000000u), 0, static_cast<int> (0x80000000u), 0));
        x = _mm_add_ps (even, _mm_xor_ps (odd, sign1));
        // stride 2: (b0 + b2, b1 + b3, b0 - b2, b1 - b3)
        const __m128 low = _mm_movelh_ps (x, x);
        const __m128 high = _mm_movehl_ps (x, x);
        const __m128 sign2 = _mm_castsi128_ps (_mm_set_epi32 (static_cast<int> (0x80000000u), static_cast<int> (0x80000000u), 0, 0));
        r[g] = _mm_add_ps (low, _mm_xor_ps (high, sign2));
    }
    // Stride 4 pairs group 0 with 1 and group 2 with 3; stride 8 then pairs the results 0 with 2
    // and 1 with 3, giving entries 0-3, 4-7, 8-11 and 12-15 in order.
    const __m128 s0 = _mm_add_ps (r[0], r[1]), s1 = _mm_sub_ps (r[0], r[1]);
    const __m128 s2 = _mm_add_ps (r[2], r[3]), s3 = _mm_sub_ps (r[2], r[3]);
    _mm_storeu_ps (v, _mm_add_ps (s0, s2));
    _mm_storeu_ps (v + 4, _mm_add_ps (s1, s3));
    _mm_storeu_ps (v + 8, _mm_sub_ps (s0, s2));
    _mm_storeu_ps (v + 12, _mm_sub_ps (s1, s3));
#else
    // Strides 1, 2, 4, 8, each pairing v[j] with v[j + stride] inside blocks of 2 x stride.
    for (int stride = 1; stride < 16; stride <<= 1)
        for (int base = 0; base < 16; base += 2 * stride)
            for (int j = base; j < base + stride; ++j)
            {
                const float a = v[j], b = v[j + stride];
                v[j] = a + b;
                v[j + stride] = a - b;
            }
#endif
}

void Fdn16::prepare (double sampleRate, double lineSeconds)
{
    useAvx = avxAllowed();
    // For example 0.25 s at 48000 Hz reserves 12000 samples per line; a zero or negative product
    // still reserves one sample.
    lineCapacity = static_cast<int> (std::max (1.0, std::ceil (lineSeconds * sampleRate)));
    // One block of kLines lines, line i starting at i x lineCapacity.
    assignResident (lines, static_cast<std::size_t> (kLines) * static_cast<std::size_t> (lineCapacity));
    // Each line is one sample long until loadFresh installs real delays, so shortestLine 1 keeps
    // process's chunks at one sample.
    len.fill (1);
    shortestLine = 1;
    pos.fill (0);
    // 5 and 16 share no factor, so (5i) mod 16 visits every line once: i = 1 gives 5, i = 3 gives
    // 15, i = 13 gives 1. processChunkAvx relies on exactly this permutation.
    for (int i = 0; i < kLines; ++i)
        perm[static_cast<std::size_t> (i)] = (5 * i) % 16;
    sign.fill (1.0f);
    outL.fill (0.0f);
    outR.fill (0.0f);
    // spread copies outL, outR and sign, so it is rebuilt whenever they change.
    spreadWeights();
    now = {};
    z = {};
    sectionCount = 0;
    injectMid = { 3, 7, 9, 13 };
    injectSide = { 6, 11, 12, 14 };
    detectorOn = false;
    silent = 0;
    glideRemaining = 0;
}

bool Fdn16::delaysFit (const rvb::room::LateDesign& d) const noexcept
{
    // Each delay must be at least one sample and fit the memory prepare reserved; loadFresh does
    // not check this itself.
    return std::all_of (d.fdnDelay.begin(), d.fdnDelay.end(), [this] (std::int32_t v) { return v >= 1 && v <= lineCapacity; });
}

Fdn16::Coefficients Fdn16::coefficientsOf (const rvb::room::LateDesign& d) noexcept
{
    // Per-line gains, and for each section its four coefficient arrays as c[s][0..3], the layout
    // tick and runSections read.
    Coefficients c;
    c.gain = d.fdnGain;
    for (int s = 0; s < kSections; ++s)
    {
        const auto si = static_cast<std::size_t> (s);
        c.c[si][0] = d.fdnC0[si];
        c.c[si][1] = d.fdnC1[si];
        c.c[si][2] = d.fdnC2[si];
        c.c[si][3] = d.fdnC3[si];
    }
    return c;
}

void Fdn16::loadFresh (const rvb::room::LateDesign& d, bool memoryClean) noexcept
{
    for (int i = 0; i < kLines; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        len[ii] = d.fdnDelay[ii];
        perm[ii] = (5 * i) % 16;
    }
    // shortestLine bounds the chunk length in process.
    shortestLine = *std::min_element (len.begin(), len.end());
    sign = d.fdnSign;
    outL = d.fdnOutLeft;
    outR = d.fdnOutRight;
    spreadWeights();
    now = coefficientsOf (d);
    // Clamped because process switches on the count and the coefficient and state arrays have
    // kSections entries.
    sectionCount = std::clamp (d.fdnSectionCount, 0, kSections);
    for (int t = 0; t < 4; ++t)
    {
        const auto ti = static_cast<std::size_t> (t);
        // Masking keeps each index within 0..15, a valid entry of u and mix, whatever the design
        // holds.
        injectMid[ti] = d.injectMid[ti] & 15;
        injectSide[ti] = d.injectSide[ti] & 15;
    }
    // clear zeroes only the first len[i] samples of each line, so it runs after len holds the new
    // delays; memoryClean lets the caller skip it when the memory is already zero.
    if (! memoryClean)
        clear(); // over the new delays
    // Reading restarts at position 0 of each line, and no section state or glide carries over.
    pos.fill (0);
    z = {};
    glideRemaining = 0;
}

bool Fdn16::load (const rvb::room::LateDesign& d, bool allowDelayChange, int glide) noexcept
{
    // The delays in d are never applied here: with allowDelayChange false any differing delay
    // refuses the design before anything changes; otherwise the lines keep their lengths.
    if (! allowDelayChange)
        for (int i = 0; i < kLines; ++i)
            if (d.fdnDelay[static_cast<std::size_t> (i)] != len[static_cast<std::size_t> (i)])
                return false;
    const int count = std::clamp (d.fdnSectionCount, 0, kSections);
    if (glide <= 0)
    {
        now = coefficientsOf (d);
        // Sections past the new count lose their state, so a section re-enabled later starts from
        // zero.
        zeroStatesFrom (count);
        sectionCount = count;
        glideRemaining = 0;
        return true;
    }
    // The glide starts from wherever now stands, which may be partway through an earlier glide.
    glideStart = now;
    glideTarget = coefficientsOf (d);
    targetSectionCount = count;
    // Sections being dropped keep running through the glide and sections being added run from its
    // start; glideStep cuts down to the target count only on the last step.
    sectionCount = std::max (sectionCount, count);
    glideLength = glideRemaining = glide;
    return true;
}

bool Fdn16::coefficientsEqual (const rvb::room::LateDesign& d) const noexcept
{
    // While gliding, the design is compared with where the glide is heading, not with the
    // coefficients in use at the moment.
    const auto& latest = gliding() ? glideTarget : now;
    const int count = gliding() ? targetSectionCount : sectionCount;
    // The raw count is compared with a clamped one, so a count outside 0..kSections never matches.
    if (d.fdnSectionCount != count)
        return false;
    // Exact float comparisons: a NaN never matches.
    const auto equal = [] (const LineArray& a, const LineArray& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (! (a[i] == b[i]))
                return false;
        return true;
    };
    const auto wanted = coefficientsOf (d);
    if (! equal (latest.gain, wanted.gain))
        return false;
    // Every section is compared, including those past the count.
    for (std::size_t s = 0; s < kSections; ++s)
        for (std::size_t k = 0; k < 4; ++k)
            if (! equal (latest.c[s][k], wanted.c[s][k]))
                return false;
    return true;
}

bool Fdn16::sameTopology (const rvb::room::LateDesign& d) const noexcept
{
    // Signs, output weights and injection lines; exact comparisons, so a NaN never matches.
    for (std::size_t i = 0; i < kLines; ++i)
        if (! (d.fdnSign[i] == sign[i]) || ! (d.fdnOutLeft[i] == outL[i]) || ! (d.fdnOutRight[i] == outR[i]))
            return false;
    for (std::size_t t = 0; t < 4; ++t)
        if (d.injectMid[t] != injectMid[t] || d.injectSide[t] != injectSide[t])
            return false;
    return true;
}

void Fdn16::clear() noexcept
{
    for (int i = 0; i < kLines; ++i)
    {
        float* line = lines.data() + static_cast<std::size_t> (i) * static_cast<std::size_t> (lineCapacity);
        // Only the part of each line in use is zeroed; the rest of the capacity is left as it was.
        std::fill (line, line + len[static_cast<std::size_t> (i)], 0.0f);
    }
    pos.fill (0);
    z = {};
    // A running glide stops where it stands: now and sectionCount keep their present values.
    glideRemaining = 0;
}

void Fdn16::spreadWeights() noexcept
{
    // Each value is repeated across its row so the AVX kernel gets eight copies with one unaligned
    // load: rows 0-15 hold left weights, 16-31 right weights, 32-47 signs.
    for (std::size_t i = 0; i < kLines; ++i)
    {
        spread[i].fill (outL[i]);
        spread[kLines + i].fill (outR[i]);
        spread[2 * kLines + i].fill (sign[i]);
    }
}

int Fdn16::longestDelay() const noexcept { return *std::max_element (len.begin(), len.end()); }

void Fdn16::setSilenceDetector (bool on, float threshold) noexcept
{
    detectorOn = on;
    detectorThreshold = threshold;
    // The count of quiet samples restarts whenever the detector is set.
    silent = 0;
}

double Fdn16::storedEnergy() const noexcept
{
    // Summed in double over the part of each line in use, so long lines lose little to rounding.
    double sum = 0.0;
    for (int i = 0; i < kLines; ++i)
    {
        const float* line = lines.data() + static_cast<std::size_t> (i) * static_cast<std::size_t> (lineCapacity);
        for (int k = 0; k < len[static_cast<std::size_t> (i)]; ++k)
            sum += static_cast<double> (line[k]) * static_cast<double> (line[k]);
    }
    return sum;
}

void Fdn16::zeroStatesFrom (int section) noexcept
{
    for (int s = section; s < kSections; ++s)
        z[static_cast<std::size_t> (s)].fill (0.0f);
}

void Fdn16::glideStep() noexcept
{
    // r is the number of steps left before this one.
    const int r = glideRemaining;
    glideRemaining = r - 1;
    // The last step copies the target rather than interpolating, so the glide ends on the target
    // exactly, and only then drops the sections past its count.
    if (r == 1)
    {
        now = glideTarget;
        zeroStatesFrom (targetSectionCount);
        sectionCount = targetSectionCount;
        return;
    }
    // With glideLength 4: r = 4 gives c = 0.25, r = 3 gives 0.5, r = 2 gives 0.75, and r = 1 takes
    // the target.
    const float c = static_cast<float> (glideLength - r + 1) / static_cast<float> (glideLength);
    const float d = 1.0f - c;
    for (int i = 0; i < kLines; ++i)
        now.gain[static_cast<std::size_t> (i)] = d * glideStart.gain[static_cast<std::size_t> (i)]
                                                 + c * glideTarget.gain[static_cast<std::size_t> (i)];
    // Only sections that are running are interpolated.
    for (std::size_t s = 0; s < static_cast<std::size_t> (sectionCount); ++s)
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t i = 0; i < kLines; ++i)
                now.c[s][k][i] = d * glideStart.c[s][k][i] + c * glideTarget.c[s][k][i];
}

void Fdn16::tick (const float* taps, int tapCount, float& outLeft, float& outRight) noexcept
{
    // The glide advances before the read, so this sample already uses the stepped coefficients.
    if (glideRemaining > 0)
        glideStep();

    const auto cap = static_cast<std::size_t> (lineCapacity);
    float* const base = lines.data();
    float x[kLines];
    // The value at pos was written len[i] samples ago, so each line delays by its length.
    for (std::size_t i = 0; i < kLines; ++i)
        x[i] = base[i * cap + static_cast<std::size_t> (pos[i])];

    // silent counts consecutive samples whose largest line magnitude is below the threshold; any
    // louder sample resets it, and std::max keeps m when v is NaN.
    if (detectorOn)
    {
        float m = 0.0f;
        for (float v : x)
            m = std::max (m, std::abs (v));
        silent = m < detectorThreshold ? silent + 1 : 0;
    }

    // The outputs take the lines' raw values, before damping.
    float left = 0.0f, right = 0.0f;
    for (std::size_t i = 0; i < kLines; ++i)
    {
        left += outL[i] * x[i];
        right += outR[i] * x[i];
    }
    outLeft = left;
    outRight = right;

    // Each section is a first-order recursion per line, y = c0 x + c1 z and z = c2 x + c3 z, and
    // the sections run in series.
    for (std::size_t s = 0; s < static_cast<std::size_t> (sectionCount); ++s)
    {
        const auto& c = now.c[s];
        auto& state = z[s];
        for (std::size_t i = 0; i < kLines; ++i)
        {
            const float y = c[0][i] * x[i] + c[1][i] * state[i];
            state[i] = c[2][i] * x[i] + c[3][i] * state[i];
            x[i] = y;
        }
    }

    float v[kLines];
    for (std::size_t i = 0; i < kLines; ++i)
        v[i] = x[i] * now.gain[i];
    hadamard16 (v);

    float u[kLines] {};
    // taps alternates mid and side per tap; two taps aimed at the same line add together.
    for (int t = 0; t < tapCount; ++t)
    {
        u[injectMid[static_cast<std::size_t> (t)]] += taps[2 * t];
        u[injectSide[static_cast<std::size_t> (t)]] += taps[2 * t + 1];
    }
    hadamard16 (u);

    for (std::size_t k = 0; k < kLines; ++k)
    {
        const auto l = static_cast<std::size_t> (perm[k]);
        base[l * cap + static_cast<std::size_t> (pos[l])] = 0.25f * u[l] + 0.25f * v[k] * sign[k];
    }

    // Each line's position advances one sample and wraps at its own length.
    for (std::size_t i = 0; i < kLines; ++i)
        if (++pos[i] >= len[i])
            pos[i] = 0;
}
} // namespace qv::room

namespace qv::room
{
void Fdn16::process (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float* outLeft,
                     float* outRight, int n) noexcept
{
    const auto ts = static_cast<std::size_t> (tapStride);
#if defined(__SSE2__)
    // The chunk loop's buffers hold rt::kChunk samples, so each chunk m must fit within them.
    const int shortest = shortestLine;
    int done = 0;
    while (done < n)
    {
        // While a glide runs, each sample goes through tick, its taps gathered from row t at
        // stride tapStride; in has eight entries, so at most four taps.
        if (glideRemaining > 0)
        {
            // Coefficients move every sample while gliding.
            float in[8];
            for (int t = 0; t < tapCount; ++t)
            {
                in[2 * t] = tapMid[static_cast<std::size_t> (t) * ts + static_cast<std::size_t> (done)];
                in[2 * t + 1] = tapSide[static_cast<std::size_t> (t) * ts + static_cast<std::size_t> (done)];
            }
            tick (in, tapCount, outLeft[done], outRight[done]);
            ++done;
            continue;
        }
        // No sample of a chunk no longer than the shortest line reads what the chunk writes.
        const int m = std::min (n - done, shortest);
        // useAvx is fixed when prepare runs.
        if (useAvx)
            processChunkAvx (tapMid + done, tapSide + done, tapStride, tapCount, outLeft + done, outRight + done, m);
        else
            processChunk (tapMid + done, tapSide + done, tapStride, tapCount, outLeft + done, outRight + done, m);
        done += m;
    }
#else
    // Without SSE2 every sample goes through tick.
    for (int i = 0; i < n; ++i)
    {
        float in[8];
        for (int t = 0; t < tapCount; ++t)
        {
            in[2 * t] = tapMid[static_cast<std::size_t> (t) * ts + static_cast<std::size_t> (i)];
            in[2 * t + 1] = tapSide[static_cast<std::size_t> (t) * ts + static_cast<std::size_t> (i)];
        }
        tick (in, tapCount, outLeft[i], outRight[i]);
    }
#endif
}

#if defined(__SSE2__)
template <int Sections>
void Fdn16::runSections (float* samples, int m) noexcept
{
    // Sample-major rows of sixteen lines; the four groups of four lines are independent
    // recursions, so their latencies overlap.
    __m128 c[Sections + 1][4][4], state[Sections + 1][4], gain[4];
    // The arrays have Sections + 1 entries because a zero-length array is not allowed when
    // Sections is 0; coefficients and states stay in registers for the whole chunk.
    for (int s = 0; s < Sections; ++s)
        for (int q = 0; q < 4; ++q)
        {
            const auto si = static_cast<std::size_t> (s);
            for (std::size_t k = 0; k < 4; ++k)
                c[s][k][q] = _mm_loadu_ps (now.c[si][k].data() + 4 * q);
            state[s][q] = _mm_loadu_ps (z[si].data() + 4 * q);
        }
    for (int q = 0; q < 4; ++q)
        gain[q] = _mm_loadu_ps (now.gain.data() + 4 * q);

    // Per sample, each group runs its sections in series and then the gain, with the same products
    // and sums as tick.
    for (int k = 0; k < m; ++k)
    {
        float* row = samples + 16 * k;
        for (int q = 0; q < 4; ++q)
        {
            __m128 x = _mm_load_ps (row + 4 * q);
            for (int s = 0; s < Sections; ++s)
            {
                const __m128 y = _mm_add_ps (_mm_mul_ps (c[s][0][q], x), _mm_mul_ps (c[s][1][q], state[s][q]));
                state[s][q] = _mm_add_ps (_mm_mul_ps (c[s][2][q], x), _mm_mul_ps (c[s][3][q], state[s][q]));
                x = y;
            }
            _mm_store_ps (row + 4 * q, _mm_mul_ps (x, gain[q]));
        }
    }

    // The states go back to z for the next chunk or tick.
    for (int s = 0; s < Sections; ++s)
        for (int q = 0; q < 4; ++q)
            _mm_storeu_ps (z[static_cast<std::size_t> (s)].data() + 4 * q, state[s][q]);
}

void Fdn16::processChunk (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float* outLeft,
                          float* outRight, int m) noexcept
{
    // Rounded up to whole registers, for example m = 10 gives 12; readLine zeroes the samples past
    // m.
    const int padded = (m + 3) & ~3;
    // Line-major: the lines' outputs; sample-major: the damping sections; the injection, then
    // the values written back.
    alignas (16) float lineMajor[kLines][rt::kChunk];
    alignas (16) float sampleMajor[rt::kChunk][kLines];
    alignas (16) float mix[kLines][rt::kChunk];

    // Every read of the chunk before any write.
    readLines (lineMajor, m, padded);

    // Output taps and the silence detector, four samples per register, lines summed in order;
    // then 4x4 transposes into rows of one sample for the sections.
    __m128 wl[kLines], wr[kLines];
    // Weights are broadcast so one register applies a line's weight to four samples.
    for (std::size_t i = 0; i < kLines; ++i)
    {
        wl[i] = _mm_set1_ps (outL[i]);
        wr[i] = _mm_set1_ps (outR[i]);
    }
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 threshold = _mm_set1_ps (detectorThreshold);
    alignas (16) float left[rt::kChunk], right[rt::kChunk];
    // Lines are summed 0 to 15 in tick's order, so the outputs round the same.
    for (int k0 = 0; k0 < padded; k0 += 4)
    {
        __m128 x[kLines];
        for (std::size_t i = 0; i < kLines; ++i)
            x[i] = _mm_load_ps (lineMajor[i] + k0);
        __m128 l = _mm_setzero_ps(), r = _mm_setzero_ps();
        for (std::size_t i = 0; i < kLines; ++i)
        {
            l = _mm_add_ps (l, _mm_mul_ps (wl[i], x[i]));
            r = _mm_add_ps (r, _mm_mul_ps (wr[i], x[i]));
        }
        _mm_store_ps (left + k0, l);
        _mm_store_ps (right + k0, r);
        if (detectorOn)
        {
            __m128 peak = _mm_setzero_ps();
            for (std::size_t i = 0; i < kLines; ++i)
                peak = _mm_max_ps (_mm_and_ps (x[i], absMask), peak); // a NaN line is skipped, as std::max does
            const int quiet = _mm_movemask_ps (_mm_cmplt_ps (peak, threshold));
            // Only real samples count; the zero padding would otherwise read as quiet.
            for (int j = 0; j < 4 && k0 + j < m; ++j)
                silent = (quiet >> j) & 1 ? silent + 1 : 0;
        }
        for (int q = 0; q < 4; ++q)
        {
            _MM_TRANSPOSE4_PS (x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
            for (int j = 0; j < 4; ++j)
                _mm_store_ps (sampleMajor[k0 + j] + 4 * q, x[4 * q + j]);
        }
    }
    // Only m samples reach the caller's outputs.
    std::memcpy (outLeft, left, static_cast<std::size_t> (m) * sizeof (float));
    std::memcpy (outRight, right, static_cast<std::size_t> (m) * sizeof (float));

    // sectionCount is clamped to 0..kSections, and the template lets each count loop over its
    // sections without a test per sample.
    switch (sectionCount)
    {
        case 0: runSections<0> (sampleMajor[0], m); break;
        case 1: runSections<1> (sampleMajor[0], m); break;
        case 2: runSections<2> (sampleMajor[0], m); break;
        case 3: runSections<3> (sampleMajor[0], m); break;
        default: runSections<4> (sampleMajor[0], m); break;
    }

    // The mix rows now hold each line's injection.
    inject (tapMid, tapSide, tapStride, tapCount, mix, m, padded);

    // Both mixes and the write values, four samples at a time: the sections' rows transposed
    // back to one register per line; the write of line perm[k] goes in place of its injection.
    const __m128 quarter = _mm_set1_ps (0.25f);
    __m128 signs[kLines];
    for (std::size_t k = 0; k < kLines; ++k)
        signs[k] = _mm_set1_ps (sign[k]);
    // For four samples at a time, hadamardColumns turns the injection into its Hadamard mix, and
    // the section outputs are transposed back into one register per line.
    for (int k0 = 0; k0 < padded; k0 += 4)
    {
        hadamardColumns (mix, k0);
        __m128 v[kLines];
        for (int q = 0; q < 4; ++q)
        {
            for (int j = 0; j < 4; ++j)
                v[4 * q + j] = _mm_load_ps (sampleMajor[k0 + j] + 4 * q);
            _MM_TRANSPOSE4_PS (v[4 * q], v[4 * q + 1], v[4 * q + 2], v[4 * q + 3]);
        }
        butterflyPass<1> (v, std::make_index_sequence<8>());
        butterflyPass<2> (v, std::make_index_sequence<8>());
        butterflyPass<4> (v, std::make_index_sequence<8>());
        butterflyPass<8> (v, std::make_index_sequence<8>());
        // perm is a permutation, so each mix row is overwritten once, after its own injection was
        // read; (0.25 v) sign and then 0.25 u + fed follow tick's order.
        for (std::size_t k = 0; k < kLines; ++k)
        {
            float* w = mix[static_cast<std::size_t> (perm[k])] + k0;
            const __m128 fed = _mm_mul_ps (_mm_mul_ps (quarter, v[k]), signs[k]);
            _mm_store_ps (w, _mm_add_ps (_mm_mul_ps (quarter, _mm_load_ps (w)), fed));
        }
    }

    // writeLines stores m samples per line and advances pos.
    writeLines (mix, m);
}

void Fdn16::readLines (float (*rows)[rt::kChunk], int m, int padded) const noexcept
{
    for (std::size_t i = 0; i < kLines; ++i)
        readLine (rows[i], i, m, padded);
}

void Fdn16::writeLines (const float (*rows)[rt::kChunk], int m) noexcept
{
    for (std::size_t l = 0; l < kLines; ++l)
        writeLine (rows[l], l, m);
}

// Copies m samples from pos, wrapping at the line's end: with len 100, p 95 and m 10, row gets
// line[95..99] then line[0..4]; m no longer than the line keeps the second copy inside it.
void Fdn16::readLine (float* row, std::size_t i, int m, int padded) const noexcept
{
    const float* line = lines.data() + i * static_cast<std::size_t> (lineCapacity);
    const int p = pos[i];
    const int first = std::min (m, len[i] - p);
    std::memcpy (row, line + p, static_cast<std::size_t> (first) * sizeof (float));
    std::memcpy (row + first, line, static_cast<std::size_t> (m - first) * sizeof (float));
    // The padding samples are zero, so they add nothing to the outputs.
    for (int k = m; k < padded; ++k)
        row[k] = 0.0f;
}

void Fdn16::writeLine (const float* row, std::size_t l, int m) noexcept
{
    float* line = lines.data() + l * static_cast<std::size_t> (lineCapacity);
    const int p = pos[l];
    const int first = std::min (m, len[l] - p);
    std::memcpy (line + p, row, static_cast<std::size_t> (first) * sizeof (float));
    std::memcpy (line, row + first, static_cast<std::size_t> (m - first) * sizeof (float));
    // For example p 95 + m 10 = 105 past len 100 gives 5, and p + m equal to len gives 0.
    pos[l] = p + m >= len[l] ? p + m - len[l] : p + m;
}

void Fdn16::inject (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float (*mix)[rt::kChunk],
                    int m, int padded) const noexcept
{
    // Each entry starts at zero and takes the taps in tick's order.
    for (std::size_t j = 0; j < kLines; ++j)
        std::fill (mix[j], mix[j] + padded, 0.0f);
    const auto ts = static_cast<std::size_t> (tapStride);
    for (int t = 0; t < tapCount; ++t)
    {
        const auto ti = static_cast<std::size_t> (t);
        const float* mid = tapMid + ti * ts;
        const float* side = tapSide + ti * ts;
        float* toMid = mix[static_cast<std::size_t> (injectMid[ti])];
        for (int k = 0; k < m; ++k)
            toMid[k] += mid[k];
        float* toSide = mix[static_cast<std::size_t> (injectSide[ti])];
        for (int k = 0; k < m; ++k)
            toSide[k] += side[k];
    }
}

namespace
{
// target("avx") compiles these for AVX without building the whole file for it; they are reached
// only through processChunkAvx, which process calls when useAvx is set.
__attribute__ ((target ("avx"))) inline void butterfly8 (__m256& a, __m256& b) noexcept
{
    const __m256 sum = _mm256_add_ps (a, b);
    b = _mm256_sub_ps (a, b);
    a = sum;
}

template <int Stride, std::size_t... J>
__attribute__ ((target ("avx"))) inline void butterflyPass8 (__m256* r, std::index_sequence<J...>) noexcept
{
    (butterfly8 (r[(J / Stride) * 2 * Stride + J % Stride], r[(J / Stride) * 2 * Stride + J % Stride + Stride]), ...);
}

// hadamard16 on sixteen registers of eight samples each, butterflies in hadamardColumns' order.
__attribute__ ((target ("avx"))) inline void hadamard8 (__m256* r) noexcept
{
    butterflyPass8<1> (r, std::make_index_sequence<8>());
    butterflyPass8<2> (r, std::make_index_sequence<8>());
    butterflyPass8<4> (r, std::make_index_sequence<8>());
    butterflyPass8<8> (r, std::make_index_sequence<8>());
}

} // namespace

template <int Sections>
__attribute__ ((target ("avx"))) void Fdn16::runSectionsAvx (float* samples, int m) noexcept
{
    // As runSections, with the two halves of a row (eight lines each) as the independent recursions.
    __m256 c[Sections + 1][4][2], state[Sections + 1][2], gain[2];
    for (int s = 0; s < Sections; ++s)
        for (int q = 0; q < 2; ++q)
        {
            const auto si = static_cast<std::size_t> (s);
            for (std::size_t k = 0; k < 4; ++k)
                c[s][k][q] = _mm256_loadu_ps (now.c[si][k].data() + 8 * q);
            state[s][q] = _mm256_loadu_ps (z[si].data() + 8 * q);
        }
    for (int q = 0; q < 2; ++q)
        gain[q] = _mm256_loadu_ps (now.gain.data() + 8 * q);

    for (int k = 0; k < m; ++k)
    {
        float* row = samples + 16 * k;
        for (int q = 0; q < 2; ++q)
        {
            __m256 x = _mm256_load_ps (row + 8 * q);
            for (int s = 0; s < Sections; ++s)
            {
                const __m256 y = _mm256_add_ps (_mm256_mul_ps (c[s][0][q], x), _mm256_mul_ps (c[s][1][q], state[s][q]));
                state[s][q] = _mm256_add_ps (_mm256_mul_ps (c[s][2][q], x), _mm256_mul_ps (c[s][3][q], state[s][q]));
                x = y;
            }
            _mm256_store_ps (row + 8 * q, _mm256_mul_ps (x, gain[q]));
        }
    }

    // The states go back to z, as in runSections.
    for (int s = 0; s < Sections; ++s)
        for (int q = 0; q < 2; ++q)
            _mm256_storeu_ps (z[static_cast<std::size_t> (s)].data() + 8 * q, state[s][q]);
}

__attribute__ ((target ("avx"))) void Fdn16::processChunkAvx (const float* tapMid, const float* tapSide, int tapStride,
                                                              int tapCount, float* outLeft, float* outRight, int m) noexcept
{
    // processChunk's steps and arithmetic, eight samples per register and 8 x 8 transposes.
    const int padded = (m + 7) & ~7;
    // Rows only for lines that wrap within the chunk; padded rounds to eight, for example m = 13
    // gives 16.
    alignas (32) float wrappedRows[kLines][rt::kChunk];
    alignas (32) float sampleMajor[rt::kChunk][kLines];

    // Lines are read and written in place; one that wraps within the chunk is copied out to a
    // row first and back afterwards (every read of the chunk comes before its first write).
    // Which lines wrap, and the positions after the chunk, are found four lines to a register.
    const __m128i chunk = _mm_set1_epi32 (m);
    int wrapping = 0;
    __m128i after[kLines / 4];
    for (int q = 0; q < kLines / 4; ++q)
    {
        const __m128i p = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pos.data() + 4 * q));
        const __m128i length = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (len.data() + 4 * q));
        const __m128i next = _mm_add_epi32 (p, chunk);
        // With len 100, p 90 and m 10: next is 100, inside is false, so after is 0, and wraps is
        // false (100 > 100 fails), so the line is read and written in place at 90..99; with p 95,
        // next 105 wraps and after is 5.
        const __m128i inside = _mm_cmpgt_epi32 (length, next); // p + m < len: no wrap, no return to 0
        after[q] = _mm_sub_epi32 (next, _mm_andnot_si128 (inside, length));
        const __m128i wraps = _mm_cmpgt_epi32 (next, length); // m > len - p: the chunk runs past the end
        // The movemask gives one bit per lane, and the shift makes bit i stand for line i.
        wrapping |= _mm_movemask_ps (_mm_castsi128_ps (wraps)) << (4 * q);
    }
    float* at[kLines];
    float* const memory = lines.data();
    const auto cap = static_cast<std::size_t> (lineCapacity);
    for (std::size_t i = 0; i < kLines; ++i)
        at[i] = memory + i * cap + static_cast<std::size_t> (pos[i]);
    // ctz gives the lowest set line, and bits &= bits - 1 clears it.
    for (int bits = wrapping; bits != 0; bits &= bits - 1)
    {
        const auto i = static_cast<std::size_t> (__builtin_ctz (static_cast<unsigned> (bits)));
        readLine (wrappedRows[i], i, m, padded);
        at[i] = wrappedRows[i];
    }
    // Only the last block uses tail, and only when m is not a multiple of eight; otherwise every
    // block is whole.
    const __m256i tail = firstLanes (m & 7);

    const __m256 absMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const __m256 threshold = _mm256_set1_ps (detectorThreshold);
    for (int k0 = 0; k0 < padded; k0 += 8)
    {
        __m256 x[kLines];
        const bool whole = k0 + 8 <= m;
        if (whole)
            for (std::size_t i = 0; i < kLines; ++i)
                x[i] = _mm256_loadu_ps (at[i] + k0);
        else // past the chunk: zeros, and nothing read
            for (std::size_t i = 0; i < kLines; ++i)
                x[i] = _mm256_maskload_ps (at[i] + k0, tail);
        __m256 l = _mm256_setzero_ps(), r = _mm256_setzero_ps();
        for (std::size_t i = 0; i < kLines; ++i)
        {
            // The spread rows hold each weight eight times, and the lines are summed in tick's
            // order.
            l = _mm256_add_ps (l, _mm256_mul_ps (_mm256_loadu_ps (spread[i].data()), x[i]));
            r = _mm256_add_ps (r, _mm256_mul_ps (_mm256_loadu_ps (spread[kLines + i].data()), x[i]));
        }
        // A masked store for the last block leaves the caller's outputs past m untouched.
        if (whole)
        {
            _mm256_storeu_ps (outLeft + k0, l);
            _mm256_storeu_ps (outRight + k0, r);
        }
        else
        {
            _mm256_maskstore_ps (outLeft + k0, tail, l);
            _mm256_maskstore_ps (outRight + k0, tail, r);
        }
        if (detectorOn)
        {
            __m256 peak = _mm256_setzero_ps();
            for (std::size_t i = 0; i < kLines; ++i)
                peak = _mm256_max_ps (_mm256_and_ps (x[i], absMask), peak); // a NaN line is skipped, as std::max does
            const int quiet = _mm256_movemask_ps (_mm256_cmp_ps (peak, threshold, _CMP_LT_OQ));
            for (int j = 0; j < 8 && k0 + j < m; ++j)
                silent = (quiet >> j) & 1 ? silent + 1 : 0;
        }
        // Each half transposes eight lines by eight samples into rows of one sample each.
        for (int h = 0; h < 2; ++h)
        {
            transpose8x8 (x + 8 * h);
            for (int j = 0; j < 8; ++j)
                _mm256_store_ps (sampleMajor[k0 + j] + 8 * h, x[8 * h + j]);
        }
    }
    // sectionCount is clamped to 0..kSections.
    switch (sectionCount)
    {
        case 0: runSectionsAvx<0> (sampleMajor[0], m); break;
        case 1: runSectionsAvx<1> (sampleMajor[0], m); break;
        case 2: runSectionsAvx<2> (sampleMajor[0], m); break;
        case 3: runSectionsAvx<3> (sampleMajor[0], m); break;
        default: runSectionsAvx<4> (sampleMajor[0], m); break;
    }

    const __m256 quarter = _mm256_set1_ps (0.25f);
    const auto ts = static_cast<std::size_t> (tapStride);
    // Every read of the chunk finished in the loop above, so writing into the lines in place
    // cannot change a value still to be read.
    for (int k0 = 0; k0 < padded; k0 += 8)
    {
        const bool whole = k0 + 8 <= m;
        // The injection in inject's order (each entry from zero, the taps mid then side), the
        // tail reading only the chunk's samples.
        alignas (32) __m256 u[kLines];
        for (std::size_t j = 0; j < kLines; ++j)
            u[j] = _mm256_setzero_ps();
        for (int t = 0; t < tapCount; ++t)
        {
            const auto ti = static_cast<std::size_t> (t);
            const float* mid = tapMid + ti * ts + k0;
            const float* side = tapSide + ti * ts + k0;
            auto& toMid = u[static_cast<std::size_t> (injectMid[ti])];
            // Masked loads in the last block keep taps past m unread and their lanes zero.
            toMid = _mm256_add_ps (toMid, whole ? _mm256_loadu_ps (mid) : _mm256_maskload_ps (mid, tail));
            auto& toSide = u[static_cast<std::size_t> (injectSide[ti])];
            toSide = _mm256_add_ps (toSide, whole ? _mm256_loadu_ps (side) : _mm256_maskload_ps (side, tail));
        }
        hadamard8 (u);

        __m256 v[kLines];
        for (int h = 0; h < 2; ++h)
        {
            for (int j = 0; j < 8; ++j)
                v[8 * h + j] = _mm256_load_ps (sampleMajor[k0 + j] + 8 * h);
            transpose8x8 (v + 8 * h);
        }
        hadamard8 (v);
        for (std::size_t k = 0; k < kLines; ++k)
        {
            // This holds only because prepare and loadFresh always set perm to (5k) mod 16.
            const auto l = (5 * k) % kLines; // perm[k], fixed
            const __m256 fed = _mm256_mul_ps (_mm256_mul_ps (quarter, v[k]), _mm256_loadu_ps (spread[2 * kLines + k].data()));
            const __m256 value = _mm256_add_ps (_mm256_mul_ps (quarter, u[l]), fed);
            // The masked store keeps in-place writes within the chunk; wider lanes would overwrite
            // line samples not yet read.
            if (whole)
                _mm256_storeu_ps (at[l] + k0, value);
            else
                _mm256_maskstore_ps (at[l] + k0, tail, value);
        }
    }

    // Each wrapped row is copied back across the line's end and start, and writeLine advances its
    // pos.
    for (int bits = wrapping; bits != 0; bits &= bits - 1)
    {
        const auto l = static_cast<std::size_t> (__builtin_ctz (static_cast<unsigned> (bits)));
        writeLine (wrappedRows[l], l, m);
    }
    // after was found before the chunk, so every line gets the position writeLine would give it.
    for (int q = 0; q < kLines / 4; ++q) // the same positions writeLine set for the wrapping lines
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (pos.data() + 4 * q), after[q]);
}
#endif
} // namespace qv::room
