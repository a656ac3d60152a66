#include "dsp/Band.h"

#include <cassert>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>

namespace qv::room
{
namespace
{
using ChannelStates = std::array<std::array<std::array<double, 2>, 2>, SectionList::kMaxSections>;

// One transposed direct form II step, double precision.
inline double tdf2 (const BiquadSection& c, double x, double& s1, double& s2) noexcept
{
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

// Transposed direct form II over the sub-block. Sections run two at a time, the second one sample
// behind the first's output, so two independent recursions overlap; every value is computed
// exactly as section after section would.
void runCascade (const SectionList& list, ChannelStates& states, int channel, double* buf, int n) noexcept
{
    const auto ch = static_cast<size_t> (channel);
    int k = 0;
    for (; k + 1 < list.count; k += 2)
    {
        const auto& c = list.sections[static_cast<size_t> (k)];
        const auto& d = list.sections[static_cast<size_t> (k + 1)];
        auto& st = states[static_cast<size_t> (k)][ch];
        auto& su = states[static_cast<size_t> (k + 1)][ch];
        double s1 = st[0], s2 = st[1], u1 = su[0], u2 = su[1];
        for (int i = 0; i < n; ++i)
            buf[i] = tdf2 (d, tdf2 (c, buf[i], s1, s2), u1, u2);
        st = { s1, s2 };
        su = { u1, u2 };
    }
    if (k < list.count)
    {
        const auto& c = list.sections[static_cast<size_t> (k)];
        auto& st = states[static_cast<size_t> (k)][ch];
        double s1 = st[0], s2 = st[1];
        for (int i = 0; i < n; ++i)
            buf[i] = tdf2 (c, buf[i], s1, s2);
        st = { s1, s2 };
    }
}
// A section's coefficients, each in both elements.
struct PairSection
{
    __m128d b0, b1, b2, a1, a2;
};

// One transposed direct form II step on a left/right pair, each element as tdf2 computes it.
inline __m128d tdf2Pair (const PairSection& c, __m128d x, __m128d& s1, __m128d& s2) noexcept
{
    const __m128d y = _mm_add_pd (_mm_mul_pd (c.b0, x), s1);
    s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (c.b1, x), _mm_mul_pd (c.a1, y)), s2);
    s2 = _mm_sub_pd (_mm_mul_pd (c.b2, x), _mm_mul_pd (c.a2, y));
    return y;
}

// Sections k .. k + S - 1 on both channels, left and right side by side in one register: each
// sample passes the S sections in order, so S independent recursions overlap.
template <int S>
void runSectionsStereo (const SectionList& list, ChannelStates& states, int k, double* left, double* right, int n) noexcept
{
    PairSection c[S];
    __m128d s1[S], s2[S];
    for (int j = 0; j < S; ++j)
    {
        const auto& q = list.sections[static_cast<size_t> (k + j)];
        c[j] = { _mm_set1_pd (q.b0), _mm_set1_pd (q.b1), _mm_set1_pd (q.b2), _mm_set1_pd (q.a1), _mm_set1_pd (q.a2) };
        const auto& st = states[static_cast<size_t> (k + j)];
        s1[j] = _mm_setr_pd (st[0][0], st[1][0]);
        s2[j] = _mm_setr_pd (st[0][1], st[1][1]);
    }
    for (int i = 0; i < n; ++i)
    {
        __m128d v = _mm_setr_pd (left[i], right[i]);
        for (int j = 0; j < S; ++j)
            v = tdf2Pair (c[j], v, s1[j], s2[j]);
        _mm_storel_pd (left + i, v);
        _mm_storeh_pd (right + i, v);
    }
    for (int j = 0; j < S; ++j)
    {
        auto& st = states[static_cast<size_t> (k + j)];
        alignas (16) double a[2], b[2];
        _mm_store_pd (a, s1[j]);
        _mm_store_pd (b, s2[j]);
        st[0] = { a[0], b[0] };
        st[1] = { a[1], b[1] };
    }
}

// S sections on both channels, sample by sample; after each section marked `last` the pair is
// rounded to float and back, as a band's float output buffer does.
template <int S, bool EveryBandOneSection = false>
void runSteadyPass (const PairSection* c, __m128d* s1In, __m128d* s2In, const bool* last, float* left, float* right,
                    int n) noexcept
{
    __m128d s1[S], s2[S];
    bool rounds[S];
    for (int j = 0; j < S; ++j)
    {
        s1[j] = s1In[j];
        s2[j] = s2In[j];
        rounds[j] = last[j];
    }
    for (int i = 0; i < n; ++i)
    {
        __m128d v = _mm_cvtps_pd (_mm_setr_ps (left[i], right[i], 0.0f, 0.0f));
        for (int j = 0; j < S; ++j)
        {
            v = tdf2Pair (c[j], v, s1[j], s2[j]);
            if (j + 1 < S && (EveryBandOneSection || rounds[j]))
                v = _mm_cvtps_pd (_mm_cvtpd_ps (v));
        }
        const __m128 x = _mm_cvtpd_ps (v);
        _mm_store_ss (left + i, x);
        _mm_store_ss (right + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    for (int j = 0; j < S; ++j)
    {
        s1In[j] = s1[j];
        s2In[j] = s2[j];
    }
}

// runCascadeStereo for an even count of 2 H sections (H = 1..4), in AVX: a register holds
// section j's left and right in its low half and section j + H's in its high half, the high half
// two samples behind, so that H registers carry the whole cascade. Every value is computed as
// tdf2 computes it; the first two and last two steps keep the states of the half that is outside
// the chunk.
template <int H>
__attribute__ ((target ("avx"))) void runCascadeStereoWide (const SectionList& list, ChannelStates& states,
                                                            double* left, double* right, int n) noexcept
{
    constexpr int kLag = 2;
    __m256d b0[H], b1[H], b2[H], a1[H], a2[H], s1[H], s2[H];
    for (int j = 0; j < H; ++j)
    {
        const auto& lo = list.sections[static_cast<size_t> (j)];
        const auto& hi = list.sections[static_cast<size_t> (j + H)];
        b0[j] = _mm256_setr_pd (lo.b0, lo.b0, hi.b0, hi.b0);
        b1[j] = _mm256_setr_pd (lo.b1, lo.b1, hi.b1, hi.b1);
        b2[j] = _mm256_setr_pd (lo.b2, lo.b2, hi.b2, hi.b2);
        a1[j] = _mm256_setr_pd (lo.a1, lo.a1, hi.a1, hi.a1);
        a2[j] = _mm256_setr_pd (lo.a2, lo.a2, hi.a2, hi.a2);
        const auto& sl = states[static_cast<size_t> (j)];
        const auto& sh = states[static_cast<size_t> (j + H)];
        s1[j] = _mm256_setr_pd (sl[0][0], sl[1][0], sh[0][0], sh[1][0]);
        s2[j] = _mm256_setr_pd (sl[0][1], sl[1][1], sh[0][1], sh[1][1]);
    }
    __m256d back1 = _mm256_setzero_pd(), back2 = _mm256_setzero_pd(); // the last two steps' outputs
    for (int t = 0; t < n + kLag; ++t)
    {
        const __m128d x = t < n ? _mm_setr_pd (left[t], right[t]) : _mm_setzero_pd();
        __m256d v = _mm256_insertf128_pd (_mm256_castpd128_pd256 (x), _mm256_castpd256_pd128 (back2), 1);
        const bool lowIn = t < n, highIn = t >= kLag;
        if (lowIn && highIn)
        {
            for (int j = 0; j < H; ++j)
            {
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (b0[j], v), s1[j]);
                s1[j] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[j], v), _mm256_mul_pd (a1[j], y)), s2[j]);
                s2[j] = _mm256_sub_pd (_mm256_mul_pd (b2[j], v), _mm256_mul_pd (a2[j], y));
                v = y;
            }
        }
        else
        {
            // Lanes outside the chunk compute but keep their states.
            const __m256d keep = _mm256_castsi256_pd (_mm256_setr_epi64x (lowIn ? 0 : -1, lowIn ? 0 : -1,
                                                                          highIn ? 0 : -1, highIn ? 0 : -1));
            for (int j = 0; j < H; ++j)
            {
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (b0[j], v), s1[j]);
                const __m256d n1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[j], v), _mm256_mul_pd (a1[j], y)), s2[j]);
                const __m256d n2 = _mm256_sub_pd (_mm256_mul_pd (b2[j], v), _mm256_mul_pd (a2[j], y));
                s1[j] = _mm256_blendv_pd (n1, s1[j], keep);
                s2[j] = _mm256_blendv_pd (n2, s2[j], keep);
                v = y;
            }
        }
        back2 = back1;
        back1 = v;
        if (highIn)
        {
            const __m128d out = _mm256_extractf128_pd (v, 1);
            _mm_storel_pd (left + t - kLag, out);
            _mm_storeh_pd (right + t - kLag, out);
        }
    }
    for (int j = 0; j < H; ++j)
    {
        alignas (32) double a[4], b[4];
        _mm256_store_pd (a, s1[j]);
        _mm256_store_pd (b, s2[j]);
        auto& sl = states[static_cast<size_t> (j)];
        auto& sh = states[static_cast<size_t> (j + H)];
        sl[0] = { a[0], b[0] };
        sl[1] = { a[1], b[1] };
        sh[0] = { a[2], b[2] };
        sh[1] = { a[3], b[3] };
    }
}

// Both channels in one pass over up to four sections at a time.
void runCascadeStereo (const SectionList& list, ChannelStates& states, double* left, double* right, int n,
                       bool wide) noexcept
{
    if (wide)
        switch (list.count)
        {
            case 2: runCascadeStereoWide<1> (list, states, left, right, n); return;
            case 4: runCascadeStereoWide<2> (list, states, left, right, n); return;
            case 6: runCascadeStereoWide<3> (list, states, left, right, n); return;
            case 8: runCascadeStereoWide<4> (list, states, left, right, n); return;
            default: break;
        }
    int k = 0;
    for (; k + 4 <= list.count; k += 4)
        runSectionsStereo<4> (list, states, k, left, right, n);
    switch (list.count - k)
    {
        case 3: runSectionsStereo<3> (list, states, k, left, right, n); break;
        case 2: runSectionsStereo<2> (list, states, k, left, right, n); break;
        case 1: runSectionsStereo<1> (list, states, k, left, right, n); break;
        default: break;
    }
}
} // namespace

void Band::reset() noexcept
{
    settings = EqBandSettings {};
    smoothedFrequencyHz = 1000.0;
    smoothedGainDb = 0.0;
    smoothedQ = 0.7071;
    smoothedShape = 0.5;
    for (auto& set : sets)
        set = SectionSet {};
    activeSet = 0;
    transition = Transition::none;
    remaining = 0;
    length = 0;
}

bool Band::designSet (int index, const EqBandSettings& s, double sampleRate, double gainScale,
                      bool clearStates) noexcept
{
    auto& set = sets[static_cast<size_t> (index)];
    SectionList candidate;
    designBand (s, sampleRate, gainScale, candidate);
    if (! isRealisable (candidate))
        return false;

    if (clearStates)
        set.states = {};
    else // sections the old design did not use may hold stale states from an older design
        for (int k = set.list.count; k < SectionList::kMaxSections; ++k)
            set.states[static_cast<size_t> (k)] = {};

    set.list = candidate;
    set.designedFor = s;
    set.designedSampleRate = sampleRate;
    set.designedGainScale = gainScale;
    set.designed = true;
    return true;
}

bool Band::activeMatches (const EqBandSettings& s, double sampleRate, double gainScale) const noexcept
{
    const auto& set = sets[static_cast<size_t> (activeSet)];
    if (! set.designed)
        return false;
    const auto& d = set.designedFor;
    // Plain == on doubles: a NaN never matches, so a NaN setting keeps asking for a design.
    return d.type == s.type && d.mode == s.mode && d.frequencyHz == s.frequencyHz && d.gainDb == s.gainDb
        && d.q == s.q && d.shape == s.shape && d.slopeDbPerOct == s.slopeDbPerOct
        && set.designedSampleRate == sampleRate && set.designedGainScale == gainScale;
}

void Band::startTransition (Transition mode, int lengthSamples) noexcept
{
    transition = mode;
    length = std::max (1, lengthSamples);
    remaining = length;
}

void Band::runSet (SectionSet& set, const float* inLeft, const float* inRight, double* outLeft, double* outRight,
                   int n, bool wide) noexcept
{
    if (inRight == nullptr)
    {
        for (int i = 0; i < n; ++i)
            outLeft[i] = inLeft[i];
        runCascade (set.list, set.states, 0, outLeft, n);
        return;
    }

    switch (set.designedFor.mode)
    {
        case 1: // left only
            for (int i = 0; i < n; ++i)
            {
                outLeft[i] = inLeft[i];
                outRight[i] = inRight[i];
            }
            runCascade (set.list, set.states, 0, outLeft, n);
            break;
        case 2: // right only
            for (int i = 0; i < n; ++i)
            {
                outLeft[i] = inLeft[i];
                outRight[i] = inRight[i];
            }
            runCascade (set.list, set.states, 1, outRight, n);
            break;
        case 3: // mid: filter (L + R) / 2, add the side back
        {
            double side[kControlInterval];
            for (int i = 0; i < n; ++i)
            {
                outLeft[i] = (double (inLeft[i]) + double (inRight[i])) * 0.5;
                side[i] = (double (inLeft[i]) - double (inRight[i])) * 0.5;
            }
            runCascade (set.list, set.states, 0, outLeft, n);
            for (int i = 0; i < n; ++i)
            {
                const double filtered = outLeft[i];
                outLeft[i] = side[i] + filtered;
                outRight[i] = filtered - side[i];
            }
            break;
        }
        case 4: // side: filter (L - R) / 2, add the mid back
        {
            double mid[kControlInterval];
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (double (inLeft[i]) + double (inRight[i])) * 0.5;
                outLeft[i] = (double (inLeft[i]) - double (inRight[i])) * 0.5;
            }
            runCascade (set.list, set.states, 0, outLeft, n);
            for (int i = 0; i < n; ++i)
            {
                const double filtered = outLeft[i];
                outLeft[i] = mid[i] + filtered;
                outRight[i] = mid[i] - filtered;
            }
            break;
        }
        default: // both channels, each with its own states
            for (int i = 0; i < n; ++i)
            {
                outLeft[i] = inLeft[i];
                outRight[i] = inRight[i];
            }
            runCascadeStereo (set.list, set.states, outLeft, outRight, n, wide);
            break;
    }
}

bool Band::runSteadyStereo (Band* const* bands, int count, float* left, float* right, int n) noexcept
{
    constexpr int kMaxPassSections = 6;
    PairSection c[kMaxPassSections];
    __m128d s1[kMaxPassSections], s2[kMaxPassSections];
    constexpr int kMaxPassBands = 32;
    if (count > kMaxPassBands)
        return false;
    int ends[kMaxPassBands]; // one past each band's last section
    int total = 0;
    for (int b = 0; b < count; ++b)
    {
        const auto& set = bands[b]->sets[static_cast<size_t> (bands[b]->activeSet)];
        if (total + set.list.count > kMaxPassSections)
            return false;
        for (int k = 0; k < set.list.count; ++k, ++total)
        {
            const auto& q = set.list.sections[static_cast<size_t> (k)];
            c[total] = { _mm_set1_pd (q.b0), _mm_set1_pd (q.b1), _mm_set1_pd (q.b2), _mm_set1_pd (q.a1), _mm_set1_pd (q.a2) };
            const auto& st = set.states[static_cast<size_t> (k)];
            s1[total] = _mm_setr_pd (st[0][0], st[1][0]);
            s2[total] = _mm_setr_pd (st[0][1], st[1][1]);
        }
        ends[b] = total;
    }

    bool last[kMaxPassSections] {}; // the section ends a band: its output is rounded to float
    bool oneEach = true;
    for (int b = 0; b < count; ++b)
    {
        if (ends[b] > 0)
            last[ends[b] - 1] = true;
        oneEach = oneEach && ends[b] - (b > 0 ? ends[b - 1] : 0) == 1;
    }
    // One section a band, as the voicing has: a rounding after each, without asking.
    const int oneEachTotal = oneEach ? total : 0;
    switch (oneEachTotal)
    {
        case 2: runSteadyPass<2, true> (c, s1, s2, last, left, right, n); break;
        case 3: runSteadyPass<3, true> (c, s1, s2, last, left, right, n); break;
        case 4: runSteadyPass<4, true> (c, s1, s2, last, left, right, n); break;
        default: break;
    }
    switch (oneEachTotal >= 2 && oneEachTotal <= 4 ? 0 : total)
    {
        case 1: runSteadyPass<1> (c, s1, s2, last, left, right, n); break;
        case 2: runSteadyPass<2> (c, s1, s2, last, left, right, n); break;
        case 3: runSteadyPass<3> (c, s1, s2, last, left, right, n); break;
        case 4: runSteadyPass<4> (c, s1, s2, last, left, right, n); break;
        case 5: runSteadyPass<5> (c, s1, s2, last, left, right, n); break;
        case 6: runSteadyPass<6> (c, s1, s2, last, left, right, n); break;
        default: break; // only zero-section bands: a float round trip changes nothing
    }

    int k = 0;
    for (int b = 0; b < count; ++b)
    {
        auto& set = bands[b]->sets[static_cast<size_t> (bands[b]->activeSet)];
        for (int j = 0; k < ends[b]; ++k, ++j)
        {
            auto& st = set.states[static_cast<size_t> (j)];
            alignas (16) double a[2], d[2];
            _mm_store_pd (a, s1[k]);
            _mm_store_pd (d, s2[k]);
            st[0] = { a[0], d[0] };
            st[1] = { a[1], d[1] };
        }
    }
    return true;
}

void Band::process (float* left, float* right, int n) noexcept
{
    assert (n <= kControlInterval && "n <= kControlInterval");
    n = std::min (n, kControlInterval);
    const bool stereo = right != nullptr;

    double aL[kControlInterval];
    double aR[kControlInterval];
    auto& active = sets[static_cast<size_t> (activeSet)];
    runSet (active, left, right, aL, aR, n, wideCascades);

    if (transition == Transition::none)
    {
        for (int i = 0; i < n; ++i)
            left[i] = static_cast<float> (aL[i]);
        if (stereo)
            for (int i = 0; i < n; ++i)
                right[i] = static_cast<float> (aR[i]);
        return;
    }

    double bL[kControlInterval];
    double bR[kControlInterval];
    if (transition == Transition::crossFade)
    {
        runSet (sets[static_cast<size_t> (1 - activeSet)], left, right, bL, bR, n, wideCascades);
    }
    else
    {
        // The other side of a fade is the band's own input.
        for (int i = 0; i < n; ++i)
        {
            bL[i] = left[i];
            bR[i] = stereo ? double (right[i]) : 0.0;
        }
    }

    // Weight w grows linearly from the old signal (w = 0) to the new one (w = 1).
    const double invLength = 1.0 / double (length);
    for (int i = 0; i < n; ++i)
    {
        if (remaining > 0)
            --remaining;
        const double w = 1.0 - double (remaining) * invLength;
        double outL = 0.0;
        double outR = 0.0;
        switch (transition)
        {
            case Transition::crossFade: // old = active set, new = the other set
                outL = w * bL[i] + (1.0 - w) * aL[i];
                outR = w * bR[i] + (1.0 - w) * aR[i];
                break;
            case Transition::fadeIn:
                outL = w * aL[i] + (1.0 - w) * bL[i];
                outR = w * aR[i] + (1.0 - w) * bR[i];
                break;
            default: // fade out, toward the input
                outL = w * bL[i] + (1.0 - w) * aL[i];
                outR = w * bR[i] + (1.0 - w) * aR[i];
                break;
        }
        left[i] = static_cast<float> (outL);
        if (stereo)
            right[i] = static_cast<float> (outR);
    }

    if (remaining == 0)
    {
        if (transition == Transition::crossFade)
            activeSet = 1 - activeSet;
        transition = Transition::none;
    }
}

bool Band::resetIfNotFinite() noexcept
{
    // x * 0 is NaN exactly when x is infinite or NaN; sections beyond a list's count never run.
    double probe = 0.0;
    for (const auto& set : sets)
        for (int k = 0; k < set.list.count; ++k)
            for (const auto& channel : set.states[static_cast<size_t> (k)])
                probe += channel[0] * 0.0 + channel[1] * 0.0;
    if (probe == 0.0)
        return false;

    for (auto& set : sets)
        set.states = {};
    transition = Transition::none;
    remaining = 0;
    activeSet = 0;
    return true;
}
} // namespace qv::room
