#include "engine/CrossoverBank.h"

#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include <immintrin.h>

namespace qv::room
{
namespace
{
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

void setLanes (float (&b0)[4], float (&b1)[4], float (&b2)[4], float (&a1)[4], float (&a2)[4], int lane,
               const Biquad& q) noexcept
{
    const auto l = static_cast<std::size_t> (lane);
    b0[l] = q.b0;
    b1[l] = q.b1;
    b2[l] = q.b2;
    a1[l] = q.a1;
    a2[l] = q.a2;
}

// a + b with a as the destination, so that where both are NaN a's comes out as in the scalar
// code (the compiler would otherwise commute the addition).
inline __m128 addLeftFirst (__m128 a, __m128 b) noexcept
{
    __asm__ ("addps %1, %0" : "+x"(a) : "xm"(b));
    return a;
}

// How b2 relates to b0 in every lane of a section: the crossover's low and high passes have
// b2 = b0 and its allpasses b2 = 1, so b2 x is b0 x, or x itself, exactly; spare lanes of zero
// sections may take either form, as their outputs are never used.
enum class B2
{
    isB0,
    isOne
};

// One section over G samples of four side-by-side recursions, with the scalar operation order
// y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y in every lane.
template <int G, B2 Form>
inline void runLanes (const float* b0p, const float* b1p, const float* a1p, const float* a2p, float* s1p, float* s2p,
                      __m128 (&v)[G]) noexcept
{
    const __m128 b0 = _mm_load_ps (b0p), b1 = _mm_load_ps (b1p);
    const __m128 a1 = _mm_load_ps (a1p), a2 = _mm_load_ps (a2p);
    __m128 s1 = _mm_load_ps (s1p), s2 = _mm_load_ps (s2p);
    for (int k = 0; k < G; ++k)
    {
        const __m128 x = v[k];
        const __m128 b0x = _mm_mul_ps (b0, x);
        const __m128 y = addLeftFirst (b0x, s1);
        s1 = addLeftFirst (_mm_sub_ps (_mm_mul_ps (b1, x), _mm_mul_ps (a1, y)), s2);
        s2 = _mm_sub_ps (Form == B2::isB0 ? b0x : x, _mm_mul_ps (a2, y));
        v[k] = y;
    }
    _mm_store_ps (s1p, s1);
    _mm_store_ps (s2p, s2);
}

// Lanes `first` and `first + 1` of G sample vectors into two buffers at t.
template <int G>
inline void storeLanePair (const __m128 (&v)[G], int first, float* a, float* b, int t) noexcept
{
    if constexpr (G % 4 == 0)
    {
        for (int k = 0; k < G; k += 4)
        {
            __m128 r0 = v[k], r1 = v[k + 1], r2 = v[k + 2], r3 = v[k + 3];
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_storeu_ps (a + t + k, first == 0 ? r0 : r2);
            _mm_storeu_ps (b + t + k, first == 0 ? r1 : r3);
        }
    }
    else
    {
        for (int k = 0; k < G; ++k)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, v[k]);
            a[t + k] = lanes[first];
            b[t + k] = lanes[first + 1];
        }
    }
}

// addLeftFirst on eight lanes.
__attribute__ ((target ("avx"))) inline __m256 addLeftFirst8 (__m256 a, __m256 b) noexcept
{
    __m256 r;
    __asm__ ("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
    return r;
}
} // namespace

bool CrossoverBank::buildWide() noexcept
{
    wideSteps = edges * sectionsPerBranch;
    for (auto& w : wide)
        w = WideStep {};
    bandStep = {};
    for (int i = 0; i < wideSteps; ++i)
    {
        const auto& l = split[static_cast<std::size_t> (i / sectionsPerBranch)][static_cast<std::size_t> (i % sectionsPerBranch)];
        auto& w = wide[static_cast<std::size_t> (i)];
        std::copy (l.b0, l.b0 + 4, w.b0);
        std::copy (l.b1, l.b1 + 4, w.b1);
        std::copy (l.a1, l.a1 + 4, w.a1);
        std::copy (l.a2, l.a2 + 4, w.a2);
        w.edge = i / sectionsPerBranch;
        w.endsInnerEdge = i % sectionsPerBranch == sectionsPerBranch - 1 && i + 1 < wideSteps;
    }
    // Each lower band takes the half that frees first once its edge has split it, and runs its
    // allpass steps there in consecutive sections; a band that finds both halves busy is held.
    // With at most six edges every band finishes within the split chain.
    int freeAt[2] { 0, 0 };
    for (int j = 0; j + 1 < edges; ++j)
    {
        const int ready = (j + 1) * sectionsPerBranch;
        const int steps = allpassSteps (j);
        const int h = std::max (freeAt[1], ready) < std::max (freeAt[0], ready) ? 1 : 0;
        const int start = std::max (freeAt[h], ready);
        if (start + steps > wideSteps)
            return false;
        const auto& pair = allpass[static_cast<std::size_t> (j / 2)];
        const int from = 2 * (j % 2), to = 4 + 2 * h;
        for (int k = 0; k < steps; ++k)
        {
            const auto& l = pair[static_cast<std::size_t> (k)];
            auto& w = wide[static_cast<std::size_t> (start + k)];
            for (int c = 0; c < 2; ++c)
            {
                w.b0[to + c] = l.b0[from + c];
                w.b1[to + c] = l.b1[from + c];
                w.a1[to + c] = l.a1[from + c];
                w.a2[to + c] = l.a2[from + c];
            }
            bandStep[static_cast<std::size_t> (j)][static_cast<std::size_t> (k)] = { start + k, to };
        }
        auto& edgeEnd = wide[static_cast<std::size_t> (ready - 1)];
        if (start == ready)
            edgeEnd.lowBandInto = h;
        else
            wide[static_cast<std::size_t> (start)].takesHeld[h] = j;
        wide[static_cast<std::size_t> (start + steps - 1)].stores[h] = j;
        freeAt[h] = start + steps;
    }
    for (int i = 0; i < wideSteps; ++i)
    {
        auto& w = wide[static_cast<std::size_t> (i)];
        w.events = static_cast<unsigned char> ((w.takesHeld[0] >= 0 || w.takesHeld[1] >= 0 ? WideStep::kTakes : 0)
                                               | (w.stores[0] >= 0 || w.stores[1] >= 0 ? WideStep::kStores : 0)
                                               | (w.endsInnerEdge ? WideStep::kEndsEdge : 0));
    }
    return true;
}

__attribute__ ((target ("avx"))) int CrossoverBank::processWide (const float* inL, const float* inR,
                                                                 float* const* bandsL, float* const* bandsR,
                                                                 int n) noexcept
{
    const int groups = n / 4;
    const int steps = wideSteps;
    // After an inner edge, lanes 0-3 carry its high band on as {L, L, R, R} and its low band goes
    // as {L, R} into a free half of lanes 4-7, or waits as {L, R, L, R} in held.
    const __m256i afterEdge = _mm256_setr_epi32 (1, 1, 3, 3, 0, 2, 0, 2);
    __m256 held[kMaxEdges - 1][4];
    for (int g = 0; g < groups; ++g)
    {
        const int t = 4 * g;
        __m256 v[4];
        {
            // Lanes 4-7 start at zero, so that idle lanes never carry stale values.
            const __m128 l = _mm_loadu_ps (inL + t), r = _mm_loadu_ps (inR + t);
            const __m128 lo = _mm_unpacklo_ps (l, r), hi = _mm_unpackhi_ps (l, r);
            v[0] = _mm256_zextps128_ps256 (_mm_shuffle_ps (lo, lo, _MM_SHUFFLE (1, 1, 0, 0)));
            v[1] = _mm256_zextps128_ps256 (_mm_shuffle_ps (lo, lo, _MM_SHUFFLE (3, 3, 2, 2)));
            v[2] = _mm256_zextps128_ps256 (_mm_shuffle_ps (hi, hi, _MM_SHUFFLE (1, 1, 0, 0)));
            v[3] = _mm256_zextps128_ps256 (_mm_shuffle_ps (hi, hi, _MM_SHUFFLE (3, 3, 2, 2)));
        }
        for (int i = 0; i < steps; ++i)
        {
            const auto& w = wide[static_cast<std::size_t> (i)];
            const unsigned events = w.events;
            if (events & WideStep::kTakes)
            {
                if (w.takesHeld[0] >= 0)
                    for (int k = 0; k < 4; ++k)
                        v[k] = _mm256_blend_ps (v[k], held[w.takesHeld[0]][k], 0x30);
                if (w.takesHeld[1] >= 0)
                    for (int k = 0; k < 4; ++k)
                        v[k] = _mm256_blend_ps (v[k], held[w.takesHeld[1]][k], 0xc0);
            }
            const __m256 b0 = _mm256_load_ps (w.b0), b1 = _mm256_load_ps (w.b1);
            const __m256 a1 = _mm256_load_ps (w.a1), a2 = _mm256_load_ps (w.a2);
            auto& row = stateRows[static_cast<std::size_t> (i)];
            __m256 z1 = _mm256_load_ps (row.s1), z2 = _mm256_load_ps (row.s2);
            for (int k = 0; k < 4; ++k)
            {
                // Lanes 0-3 as runLanes<B2::isB0>, lanes 4-7 as runLanes<B2::isOne>.
                const __m256 x = v[k];
                const __m256 b0x = _mm256_mul_ps (b0, x);
                const __m256 y = addLeftFirst8 (b0x, z1);
                z1 = addLeftFirst8 (_mm256_sub_ps (_mm256_mul_ps (b1, x), _mm256_mul_ps (a1, y)), z2);
                z2 = _mm256_sub_ps (_mm256_blend_ps (b0x, x, 0xf0), _mm256_mul_ps (a2, y));
                v[k] = y;
            }
            _mm256_store_ps (row.s1, z1);
            _mm256_store_ps (row.s2, z2);

            if (events & WideStep::kStores)
            {
                __m128 upper[4];
                for (int k = 0; k < 4; ++k)
                    upper[k] = _mm256_extractf128_ps (v[k], 1);
                for (int h = 0; h < 2; ++h)
                    if (w.stores[h] >= 0)
                        storeLanePair<4> (upper, 2 * h, bandsL[w.stores[h]], bandsR[w.stores[h]], t);
            }
            if (events & WideStep::kEndsEdge)
            {
                __m256 moved[4];
                for (int k = 0; k < 4; ++k)
                    moved[k] = _mm256_permutevar_ps (_mm256_insertf128_ps (v[k], _mm256_castps256_ps128 (v[k]), 1), afterEdge);
                if (w.lowBandInto == 0)
                    for (int k = 0; k < 4; ++k)
                        v[k] = _mm256_blend_ps (moved[k], v[k], 0xc0);
                else if (w.lowBandInto == 1)
                    for (int k = 0; k < 4; ++k)
                        v[k] = _mm256_blend_ps (moved[k], v[k], 0x30);
                else
                    for (int k = 0; k < 4; ++k)
                    {
                        held[w.edge][k] = moved[k];
                        v[k] = _mm256_blend_ps (moved[k], v[k], 0xf0);
                    }
            }
        }
        __m128 lower[4];
        for (int k = 0; k < 4; ++k)
            lower[k] = _mm256_castps256_ps128 (v[k]);
        storeLanePair<4> (lower, 0, bandsL[edges - 1], bandsL[edges], t);
        storeLanePair<4> (lower, 2, bandsR[edges - 1], bandsR[edges], t);
    }
    return 4 * groups;
}

bool CrossoverBank::design (const double* edgesHz, int edgeCount, int order, double sampleRate) noexcept
{
    edges = 0;
    wideSteps = 0;
    sectionsPerBranch = 0;
    allpassPerEdge = 0;
    if (edgeCount < 0 || edgeCount > kMaxEdges || (order != 4 && order != 8))
        return false;

    const double pi = 3.14159265358979323846;
    const double q4[] { 0.7071067811865476, 0.7071067811865476 };
    const double q8[] { 0.541196100146197, 1.3065629648763766, 0.541196100146197, 1.3065629648763766 };
    const double ap4[] { 1.4142135623730951 };
    const double ap8[] { 1.082392200292394, 2.613125929752753 };
    const double* q = order == 4 ? q4 : q8;
    const double* twoQAllpass = order == 4 ? ap4 : ap8;
    sectionsPerBranch = order == 4 ? 2 : 4;
    allpassPerEdge = order == 4 ? 1 : 2;

    split = {};
    allpass = {};
    stateRows = {};
    spareRow = {};
    Biquad edgeAllpass[kMaxEdges][2];
    for (int i = 0; i < edgeCount; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        const double w = 2.0 * pi * edgesHz[i] / sampleRate;
        const double cw = std::cos (w), sw = std::sin (w);
        for (int s = 0; s < sectionsPerBranch; ++s)
        {
            const double alpha = sw / (2.0 * q[s]);
            const double a0 = 1.0 + alpha;
            Biquad lp, hp;
            lp.b0 = lp.b2 = static_cast<float> ((1.0 - cw) / 2.0 / a0);
            lp.b1 = static_cast<float> ((1.0 - cw) / a0);
            hp.b0 = hp.b2 = static_cast<float> ((1.0 + cw) / 2.0 / a0);
            hp.b1 = static_cast<float> (-(1.0 + cw) / a0);
            lp.a1 = hp.a1 = static_cast<float> (-2.0 * cw / a0);
            lp.a2 = hp.a2 = static_cast<float> ((1.0 - alpha) / a0);
            auto& l = split[ii][static_cast<std::size_t> (s)];
            for (int c = 0; c < 2; ++c)
            {
                setLanes (l.b0, l.b1, l.b2, l.a1, l.a2, 2 * c, lp);
                setLanes (l.b0, l.b1, l.b2, l.a1, l.a2, 2 * c + 1, hp);
            }
        }
        for (int s = 0; s < allpassPerEdge; ++s)
        {
            const double alpha = sw / twoQAllpass[s];
            const double a0 = 1.0 + alpha;
            Biquad& ap = edgeAllpass[i][s];
            ap.b0 = ap.a2 = static_cast<float> ((1.0 - alpha) / a0);
            ap.b1 = ap.a1 = static_cast<float> (-2.0 * cw / a0);
            ap.b2 = 1.0f;
        }
    }
    edges = edgeCount;

    // Band j's step k is section k % allpassPerEdge of edge j + 1 + k / allpassPerEdge; a band with
    // fewer steps than its pair partner runs zero sections in the spare lanes.
    for (int j = 0; j + 1 < edges; ++j)
        for (int k = 0; k < allpassSteps (j); ++k)
        {
            auto& l = allpass[static_cast<std::size_t> (j / 2)][static_cast<std::size_t> (k)];
            const Biquad& ap = edgeAllpass[j + 1 + k / allpassPerEdge][k % allpassPerEdge];
            setLanes (l.b0, l.b1, l.b2, l.a1, l.a2, 2 * (j % 2), ap);
            setLanes (l.b0, l.b1, l.b2, l.a1, l.a2, 2 * (j % 2) + 1, ap);
        }
    if (! buildWide())
    {
        // Never with the edge counts and orders above; refused rather than left half laid out.
        edges = wideSteps = 0;
        return false;
    }
    return true;
}

void CrossoverBank::runLane (const Lanes& s, int lane, float* s1p, float* s2p, float* x, int n) noexcept
{
    const auto l = static_cast<std::size_t> (lane);
    const float b0 = s.b0[l], b1 = s.b1[l], b2 = s.b2[l], a1 = s.a1[l], a2 = s.a2[l];
    float s1 = *s1p, s2 = *s2p;
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        const float y = b0 * v + s1;
        s1 = b1 * v - a1 * y + s2;
        s2 = b2 * v - a2 * y;
        x[i] = y;
    }
    *s1p = s1;
    *s2p = s2;
}

void CrossoverBank::runLanePair (const Lanes& s, States st, float* x, float* y, int n) noexcept
{
    // Lanes 0 and 1 (left low and high) in one loop, so their latencies overlap.
    float as1 = st.s1[0], as2 = st.s2[0], bs1 = st.s1[1], bs2 = st.s2[1];
    for (int i = 0; i < n; ++i)
    {
        const float u = x[i], v = y[i];
        const float ya = s.b0[0] * u + as1;
        const float yb = s.b0[1] * v + bs1;
        as1 = s.b1[0] * u - s.a1[0] * ya + as2;
        bs1 = s.b1[1] * v - s.a1[1] * yb + bs2;
        as2 = s.b2[0] * u - s.a2[0] * ya;
        bs2 = s.b2[1] * v - s.a2[1] * yb;
        x[i] = ya;
        y[i] = yb;
    }
    st.s1[0] = as1;
    st.s2[0] = as2;
    st.s1[1] = bs1;
    st.s2[1] = bs2;
}

void CrossoverBank::process (const float* in, float* const* bands, int n) noexcept
{
    float rest[rt::kChunk];
    std::copy (in, in + n, rest);
    for (int i = 0; i < edges; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        float* band = bands[i];
        std::copy (rest, rest + n, band);
        for (int s = 0; s < sectionsPerBranch; ++s)
            runLanePair (split[ii][static_cast<std::size_t> (s)], splitStates (i, s), band, rest, n);
        for (int j = 0; j < i; ++j)
            for (int s = 0; s < allpassPerEdge; ++s)
            {
                const int step = (i - 1 - j) * allpassPerEdge + s;
                const auto st = bandStepStates (j, step);
                runLane (allpass[static_cast<std::size_t> (j / 2)][static_cast<std::size_t> (step)], 2 * (j % 2), st.s1,
                         st.s2, bands[j], n);
            }
    }
    std::copy (rest, rest + n, bands[edges]);
}

template <int G>
void CrossoverBank::splitGroup (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR, int t,
                                __m128 (&lowBands)[kMaxEdges - 1][G]) noexcept
{
    __m128 v[G];
    if constexpr (G % 4 == 0)
    {
        for (int k = 0; k < G; k += 4)
        {
            const __m128 l = _mm_loadu_ps (inL + t + k), r = _mm_loadu_ps (inR + t + k);
            const __m128 lo = _mm_unpacklo_ps (l, r), hi = _mm_unpackhi_ps (l, r);
            v[k] = _mm_shuffle_ps (lo, lo, _MM_SHUFFLE (1, 1, 0, 0));
            v[k + 1] = _mm_shuffle_ps (lo, lo, _MM_SHUFFLE (3, 3, 2, 2));
            v[k + 2] = _mm_shuffle_ps (hi, hi, _MM_SHUFFLE (1, 1, 0, 0));
            v[k + 3] = _mm_shuffle_ps (hi, hi, _MM_SHUFFLE (3, 3, 2, 2));
        }
    }
    else
    {
        for (int k = 0; k < G; ++k)
            v[k] = _mm_setr_ps (inL[t + k], inL[t + k], inR[t + k], inR[t + k]);
    }

    // Split: lanes {left low, left high, right low, right high}; the high outputs feed the next edge.
    for (int e = 0; e < edges; ++e)
    {
        for (int s = 0; s < sectionsPerBranch; ++s)
        {
            const auto& l = split[static_cast<std::size_t> (e)][static_cast<std::size_t> (s)];
            const auto st = splitStates (e, s);
            runLanes<G, B2::isB0> (l.b0, l.b1, l.a1, l.a2, st.s1, st.s2, v);
        }
        if (e + 1 < edges)
        {
            for (int k = 0; k < G; ++k)
            {
                lowBands[e][k] = v[k];
                v[k] = _mm_shuffle_ps (v[k], v[k], _MM_SHUFFLE (3, 3, 1, 1));
            }
        }
    }
    storeLanePair<G> (v, 0, bandsL[edges - 1], bandsL[edges], t);
    storeLanePair<G> (v, 2, bandsR[edges - 1], bandsR[edges], t);
}

template <int G>
void CrossoverBank::allpassGroup (const __m128 (&lowBands)[kMaxEdges - 1][G], float* const* bandsL,
                                  float* const* bandsR, int t) noexcept
{
    __m128 v[G];
    // Allpasses: lanes {left, right} of bands 2p and 2p + 1.
    for (int j = 0; j + 1 < edges; j += 2)
    {
        const int steps = allpassSteps (j);
        const int partnerSteps = j + 2 < edges ? allpassSteps (j + 1) : 0;
        const int partner = partnerSteps > 0 ? j + 1 : j;
        for (int k = 0; k < G; ++k)
            v[k] = _mm_shuffle_ps (lowBands[j][k], lowBands[partner][k], _MM_SHUFFLE (2, 0, 2, 0));
        auto& pair = allpass[static_cast<std::size_t> (j / 2)];
        for (int step = 0; step < steps; ++step)
        {
            const auto& l = pair[static_cast<std::size_t> (step)];
            const auto lo = bandStepStates (j, step), hi = bandStepStates (j + 1, step);
            alignas (16) float s1[4] { lo.s1[0], lo.s1[1], hi.s1[0], hi.s1[1] };
            alignas (16) float s2[4] { lo.s2[0], lo.s2[1], hi.s2[0], hi.s2[1] };
            runLanes<G, B2::isOne> (l.b0, l.b1, l.a1, l.a2, s1, s2, v);
            std::copy (s1, s1 + 2, lo.s1);
            std::copy (s2, s2 + 2, lo.s2);
            std::copy (s1 + 2, s1 + 4, hi.s1);
            std::copy (s2 + 2, s2 + 4, hi.s2);
            if (step + 1 == partnerSteps)
                storeLanePair<G> (v, 2, bandsL[j + 1], bandsR[j + 1], t);
        }
        storeLanePair<G> (v, 0, bandsL[j], bandsR[j], t);
    }
}

template <int G>
void CrossoverBank::processGroup (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR,
                                  int t) noexcept
{
    // Every section of a group runs while its G samples stay in registers, so the out-of-order
    // core overlaps the recursions of consecutive sections, edges and band pairs.
    __m128 lowBands[kMaxEdges - 1][G];
    splitGroup<G> (inL, inR, bandsL, bandsR, t, lowBands);
    allpassGroup<G> (lowBands, bandsL, bandsR, t);
}

void CrossoverBank::process (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR,
                             int n) noexcept
{
    if (edges == 0)
    {
        std::copy (inL, inL + n, bandsL[0]);
        std::copy (inR, inR + n, bandsR[0]);
        return;
    }
    int t = useAvx ? processWide (inL, inR, bandsL, bandsR, n) : 0;
    for (; t + 4 <= n; t += 4)
        processGroup<4> (inL, inR, bandsL, bandsR, t);
    for (; t < n; ++t)
        processGroup<1> (inL, inR, bandsL, bandsR, t);
}

void CrossoverBank::reset() noexcept
{
    stateRows = {};
    spareRow = {};
}

void CrossoverBank::flushDenormals() noexcept
{
    // Four lanes at a time: a state below 1e-30 in magnitude (never a NaN) becomes +0. Rows past
    // the last section hold nothing; lanes of a row that no step uses hold values never read.
    const __m128 sign = _mm_set1_ps (-0.0f), tiny = _mm_set1_ps (1e-30f);
    for (int i = 0; i <= edges * sectionsPerBranch; ++i)
    {
        auto& row = i < edges * sectionsPerBranch ? stateRows[static_cast<std::size_t> (i)] : spareRow;
        for (float* x : { row.s1, row.s1 + 4, row.s2, row.s2 + 4 })
        {
            const __m128 v = _mm_load_ps (x);
            _mm_store_ps (x, _mm_andnot_ps (_mm_cmplt_ps (_mm_andnot_ps (sign, v), tiny), v));
        }
    }
}
} // namespace qv::room
