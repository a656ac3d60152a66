#include "design/MaximinWeights.h"
#include "design/SimdClones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include <immintrin.h>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr int kMaxPivots = 20000;
constexpr int kMaxPasses = 500;
constexpr std::size_t kRowsPerPass = 8;

double rowValue (const MaximinRow& row, const std::array<double, 4>& w, int n)
{
    double v = 0.0;
    for (int j = 0; j < n; ++j)
        v += w[(std::size_t) j] * row[(std::size_t) j];
    return v;
}

double smallestValue (const std::vector<MaximinRow>& rows, const std::array<double, 4>& w, int n)
{
    double m = std::numeric_limits<double>::infinity();
    for (const auto& row : rows)
        m = std::min (m, rowValue (row, w, n));
    return m;
}

void fourWeightValuesBaseline (const MaximinRow* rows, std::size_t count, const std::array<double, 4>& w, double* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = rowValue (rows[i], w, 4);
}

// Four rows at a time: their values side by side in one register, each formed as rowValue forms
// it (0 + w0 r0, then + w1 r1, + w2 r2, + w3 r3; products and sums apart, never fused).
__attribute__ ((target ("avx2"))) void fourWeightValuesAvx2 (const MaximinRow* rows, std::size_t count,
                                                             const std::array<double, 4>& w, double* out)
{
    const __m256d w0 = _mm256_set1_pd (w[0]), w1 = _mm256_set1_pd (w[1]), w2 = _mm256_set1_pd (w[2]),
                  w3 = _mm256_set1_pd (w[3]), zero = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d r0 = _mm256_loadu_pd (rows[i].data()), r1 = _mm256_loadu_pd (rows[i + 1].data()),
                      r2 = _mm256_loadu_pd (rows[i + 2].data()), r3 = _mm256_loadu_pd (rows[i + 3].data());
        // Transpose: column j holds entry j of the four rows.
        const __m256d lo01 = _mm256_unpacklo_pd (r0, r1), hi01 = _mm256_unpackhi_pd (r0, r1);
        const __m256d lo23 = _mm256_unpacklo_pd (r2, r3), hi23 = _mm256_unpackhi_pd (r2, r3);
        const __m256d c0 = _mm256_permute2f128_pd (lo01, lo23, 0x20), c1 = _mm256_permute2f128_pd (hi01, hi23, 0x20);
        const __m256d c2 = _mm256_permute2f128_pd (lo01, lo23, 0x31), c3 = _mm256_permute2f128_pd (hi01, hi23, 0x31);
        __m256d v = _mm256_add_pd (zero, _mm256_mul_pd (w0, c0));
        v = _mm256_add_pd (v, _mm256_mul_pd (w1, c1));
        v = _mm256_add_pd (v, _mm256_mul_pd (w2, c2));
        v = _mm256_add_pd (v, _mm256_mul_pd (w3, c3));
        _mm256_storeu_pd (out + i, v);
    }
    for (; i < count; ++i)
        out[i] = rowValue (rows[i], w, 4);
}

// The same values, and over them the running minimum and whether any lies below `limit`. Each
// lane folds its rows as the row-by-row scan folds them (minpd(v, m) is v < m ? v : m, as
// std::min (m, v) is); the lanes are then folded in turn. Only equal values of different bits can
// make that differ from the row-by-row fold, and for doubles that are not NaN (which a fold from
// +infinity never picks) those are +0 and -0: a result of zero says "fold these rows one by one".
__attribute__ ((target ("avx2"))) double fourWeightValuesMinAvx2 (const MaximinRow* rows, std::size_t count,
                                                                  const std::array<double, 4>& w, double limit,
                                                                  double* out, bool& anyBelow)
{
    fourWeightValuesAvx2 (rows, count, w, out);
    const __m256d bound = _mm256_set1_pd (limit);
    __m256d smallest = _mm256_set1_pd (HUGE_VAL), below = _mm256_setzero_pd();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d v = _mm256_loadu_pd (out + i);
        smallest = _mm256_min_pd (v, smallest);
        below = _mm256_or_pd (below, _mm256_cmp_pd (v, bound, _CMP_LT_OQ));
    }
    alignas (32) std::array<double, 4> lanes {};
    _mm256_store_pd (lanes.data(), smallest);
    double m = HUGE_VAL;
    for (const double lane : lanes)
        m = std::min (m, lane);
    anyBelow = _mm256_movemask_pd (below) != 0;
    for (; i < count; ++i)
    {
        m = std::min (m, out[i]);
        anyBelow = anyBelow || out[i] < limit;
    }
    return m;
}

// The starting rows' search: per point (the corners of the simplex, then its centre) the
// smallest value and the earliest row that has it, and the largest magnitude of any entry.
template <int n>
struct StartSearch
{
    std::array<int, n + 1> best {};
    std::array<double, n + 1> bestValue {};
    double largest = 0.0;
};

template <int n>
StartSearch<n> searchStart (const std::vector<MaximinRow>& rows)
{
    constexpr int points = n + 1;
    const double centre = 1.0 / n;
    StartSearch<n> s;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        std::array<double, points> v {};
        bool finite = true;
        for (int i = 0; i < n; ++i)
            finite = finite && row[(std::size_t) i] - row[(std::size_t) i] == 0.0;
        for (int i = 0; i < n; ++i)
            v[(std::size_t) n] += row[(std::size_t) i] * centre;
        // At a corner, 0 + r_0 e_0 + ... + r_(n-1) e_(n-1) is r_p + 0 while every value is finite
        // (the zero terms only turn -0 into +0); else the sum is formed in full.
        for (int p = 0; p < n; ++p)
            if (finite)
                v[(std::size_t) p] = row[(std::size_t) p] + 0.0;
            else
                for (int i = 0; i < n; ++i)
                    v[(std::size_t) p] += row[(std::size_t) i] * (i == p ? 1.0 : 0.0);
        for (int p = 0; p < points; ++p)
            if (r == 0 || v[(std::size_t) p] < s.bestValue[(std::size_t) p])
            {
                s.best[(std::size_t) p] = (int) r;
                s.bestValue[(std::size_t) p] = v[(std::size_t) p];
            }
        for (int j = 0; j < n; ++j)
            s.largest = std::max (s.largest, std::abs (row[(std::size_t) j]));
    }
    return s;
}

// The same search for four weights, four rows at a time, while every entry is finite (else it
// reports false and the search above runs): each lane keeps the earliest smallest of its rows
// and the lanes are merged by value, then by row; values are formed as above, and with finite
// entries neither the order of the comparisons nor that of the maxima changes what is found.
__attribute__ ((target ("avx2"))) bool searchStartAvx2 (const std::vector<MaximinRow>& rows, StartSearch<4>& s)
{
    const std::size_t count = rows.size();
    const std::size_t whole = count - count % 4;
    if (whole == 0)
        return false;
    const __m256d centre = _mm256_set1_pd (0.25), zero = _mm256_setzero_pd(), inf = _mm256_set1_pd (HUGE_VAL);
    const __m256d signBit = _mm256_set1_pd (-0.0);
    // Plain arrays: a standard container would drop the vector type's alignment and aliasing
    // attributes from its element type.
    __m256d bestValue[5] { inf, inf, inf, inf, inf };
    __m256d bestRow[5] { zero, zero, zero, zero, zero };
    __m256d largest = zero, finite = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    __m256d rowIndex = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    const __m256d four = _mm256_set1_pd (4.0);
    for (std::size_t i = 0; i < whole; i += 4)
    {
        const __m256d r0 = _mm256_loadu_pd (rows[i].data()), r1 = _mm256_loadu_pd (rows[i + 1].data()),
                      r2 = _mm256_loadu_pd (rows[i + 2].data()), r3 = _mm256_loadu_pd (rows[i + 3].data());
        const __m256d lo01 = _mm256_unpacklo_pd (r0, r1), hi01 = _mm256_unpackhi_pd (r0, r1);
        const __m256d lo23 = _mm256_unpacklo_pd (r2, r3), hi23 = _mm256_unpackhi_pd (r2, r3);
        const __m256d c[4] { _mm256_permute2f128_pd (lo01, lo23, 0x20), _mm256_permute2f128_pd (hi01, hi23, 0x20),
                             _mm256_permute2f128_pd (lo01, lo23, 0x31), _mm256_permute2f128_pd (hi01, hi23, 0x31) };
        __m256d v[5];
        v[4] = zero;
        for (std::size_t j = 0; j < 4; ++j)
        {
            finite = _mm256_and_pd (finite, _mm256_cmp_pd (_mm256_sub_pd (c[j], c[j]), zero, _CMP_EQ_OQ));
            v[4] = _mm256_add_pd (v[4], _mm256_mul_pd (c[j], centre));
            v[j] = _mm256_add_pd (c[j], zero);
            largest = _mm256_max_pd (largest, _mm256_andnot_pd (signBit, c[j]));
        }
        for (std::size_t p = 0; p < 5; ++p)
        {
            const __m256d smaller = _mm256_cmp_pd (v[p], bestValue[p], _CMP_LT_OQ);
            bestValue[p] = _mm256_blendv_pd (bestValue[p], v[p], smaller);
            bestRow[p] = _mm256_blendv_pd (bestRow[p], rowIndex, smaller);
        }
        rowIndex = _mm256_add_pd (rowIndex, four);
    }
    if (_mm256_movemask_pd (finite) != 0xf)
        return false;
    alignas (32) std::array<double, 4> lanes {}, laneRows {};
    for (std::size_t p = 0; p < 5; ++p)
    {
        _mm256_store_pd (lanes.data(), bestValue[p]);
        _mm256_store_pd (laneRows.data(), bestRow[p]);
        std::size_t pick = 0;
        for (std::size_t k = 1; k < 4; ++k)
            if (lanes[k] < lanes[pick] || (lanes[k] == lanes[pick] && laneRows[k] < laneRows[pick]))
                pick = k;
        s.best[p] = (int) laneRows[pick];
        s.bestValue[p] = lanes[pick];
    }
    _mm256_store_pd (lanes.data(), largest);
    s.largest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    // The last rows one by one, as the search above takes them.
    for (std::size_t r = whole; r < count; ++r)
    {
        const auto& row = rows[r];
        if (! std::isfinite (row[0]) || ! std::isfinite (row[1]) || ! std::isfinite (row[2]) || ! std::isfinite (row[3]))
            return false;
        std::array<double, 5> v {};
        for (std::size_t j = 0; j < 4; ++j)
        {
            v[4] += row[j] * 0.25;
            v[j] = row[j] + 0.0;
        }
        for (std::size_t p = 0; p < 5; ++p)
            if (v[p] < s.bestValue[p])
            {
                s.best[p] = (int) r;
                s.bestValue[p] = v[p];
            }
        for (std::size_t j = 0; j < 4; ++j)
            s.largest = std::max (s.largest, std::abs (row[j]));
    }
    return true;
}

// The starting rows: the smallest at each corner of the simplex, then at its centre, earliest row
// first among equals, each listed once. One scan finds all n + 1 together, and the largest
// magnitude on the way.
template <int n>
double startingRows (const std::vector<MaximinRow>& rows, bool avx2, std::vector<char>& marks,
                     std::vector<std::pair<int, double>>& active)
{
    StartSearch<n> s;
    bool found = false;
    if constexpr (n == 4)
        found = avx2 && searchStartAvx2 (rows, s);
    if (! found)
        s = searchStart<n> (rows);
    for (int p = 0; p < n + 1; ++p)
    {
        const auto k = (std::size_t) s.best[(std::size_t) p];
        if (! marks[k])
        {
            marks[k] = 1;
            active.emplace_back (s.best[(std::size_t) p], s.bestValue[(std::size_t) p]);
        }
    }
    return s.largest;
}

// One pass's scan: every row's value at w, the smallest, and the unlisted rows below the limit.
template <int n>
double scanRows (const std::vector<MaximinRow>& rows, const std::array<double, 4>& w, bool avx2,
                 const std::vector<char>& marks, double limit, std::vector<std::pair<double, int>>& violated)
{
    // Blocks of rows: their values are independent of each other (with four weights, formed four
    // rows at a time where the processor allows), the running minimum and the (rare) violations
    // then follow row by row, in order.
    constexpr std::size_t block = n == 4 ? 64 : 8;
    double smallest = std::numeric_limits<double>::infinity();
    std::array<double, block> values {};
    for (std::size_t from = 0; from < rows.size(); from += block)
    {
        const std::size_t count = std::min (block, rows.size() - from);
        if constexpr (n == 4)
        {
            if (avx2)
            {
                // The block's minimum and its test against the limit without a chain through
                // every row; the rows are then read one by one only where the result needs it.
                bool anyBelow = false;
                const double blockSmallest = fourWeightValuesMinAvx2 (rows.data() + from, count, w, limit, values.data(), anyBelow);
                if (blockSmallest == 0.0)
                    for (std::size_t i = 0; i < count; ++i)
                        smallest = std::min (smallest, values[i]);
                else
                    smallest = std::min (smallest, blockSmallest);
                if (anyBelow)
                    for (std::size_t i = 0; i < count; ++i)
                        if (values[i] < limit && ! marks[from + i])
                            violated.emplace_back (values[i], (int) (from + i));
                continue;
            }
            fourWeightValuesBaseline (rows.data() + from, count, w, values.data());
        }
        else
            for (std::size_t i = 0; i < count; ++i)
                values[i] = rowValue (rows[from + i], w, n);
        for (std::size_t i = 0; i < count; ++i)
        {
            const double value = values[i];
            smallest = std::min (smallest, value);
            if (value < limit && ! marks[from + i])
                violated.emplace_back (value, (int) (from + i));
        }
    }
    return smallest;
}

template <int n>
double maximinOf (const std::vector<MaximinRow>& rows, bool avx2, std::array<double, 4>& weightsOut, int& passesOut)
{
    std::vector<char> marks (rows.size(), 0);
    std::vector<std::pair<int, double>> active;
    const double largest = startingRows<n> (rows, avx2, marks, active);
    const double shift = 2.0 * largest + 1.0; // keeps every right-hand side positive

    constexpr auto last = (std::size_t) n - 1;
    std::array<double, 4> w {};
    std::vector<std::vector<double>> a;
    std::vector<double> b, x, c ((std::size_t) n, 0.0);
    c[last] = 1.0;
    std::vector<std::pair<double, int>> violated;
    for (int pass = 0; pass < kMaxPasses; ++pass)
    {
        passesOut = pass + 1;
        a.resize (active.size() + 1); // storage kept from pass to pass
        b.resize (active.size() + 1);
        for (std::size_t r = 0; r < active.size(); ++r)
        {
            const auto& row = rows[(std::size_t) active[r].first];
            auto& coeffs = a[r];
            coeffs.assign ((std::size_t) n, 1.0);
            for (std::size_t j = 0; j < last; ++j)
                coeffs[j] = row[last] - row[j];
            b[r] = shift + row[last];
        }
        a.back().assign ((std::size_t) n, 1.0);
        a.back()[last] = 0.0;
        b.back() = 1.0;
        simplexMax (a, b, c, x);

        w = { 0.0, 0.0, 0.0, 0.0 };
        double s = 0.0;
        for (std::size_t j = 0; j < last; ++j)
        {
            w[j] = std::max (0.0, x[j]);
            s += w[j];
        }
        if (s > 1.0)
        {
            for (std::size_t j = 0; j < last; ++j)
                w[j] /= s;
            s = 1.0;
        }
        w[last] = 1.0 - s;
        const double level = x[last] - shift;

        violated.clear();
        const double limit = level - (1.0 + std::abs (level)) * 1e-12;
        const double smallest = scanRows<n> (rows, w, avx2, marks, limit, violated);
        if (violated.empty())
        {
            weightsOut = w;
            return smallest;
        }
        // Only the first few in order are taken (no two are equivalent: their rows differ).
        const std::size_t taken = std::min (kRowsPerPass, violated.size());
        std::partial_sort (violated.begin(), violated.begin() + (std::ptrdiff_t) taken, violated.end());
        for (std::size_t i = 0; i < taken; ++i)
        {
            marks[(std::size_t) violated[i].second] = 1;
            active.emplace_back (violated[i].second, violated[i].first);
        }
    }
    weightsOut = w;
    return smallestValue (rows, w, n);
}

// The pivot's row operations, element by element (each a quotient, or a product then a
// difference, never fused); rows other than the pivot's are apart from it, so they run wide.
QV_SIMD_CLONES
void pivotRows (double* t, std::size_t m, std::size_t cols, std::size_t leave, std::size_t enter)
{
    double* __restrict pivotRow = t + leave * cols;
    const double p = pivotRow[enter];
    for (std::size_t j = 0; j < cols; ++j)
        pivotRow[j] /= p;
    for (std::size_t i = 0; i <= m; ++i)
    {
        if (i == leave)
            continue;
        double* __restrict row = t + i * cols;
        const double f = row[enter];
        if (f == 0.0)
            continue;
        for (std::size_t j = 0; j < cols; ++j)
            row[j] -= f * pivotRow[j];
    }
}
} // namespace

double simplexMax (const std::vector<std::vector<double>>& a, const std::vector<double>& b,
                   const std::vector<double>& c, std::vector<double>& xOut)
{
    const std::size_t m = a.size();
    const std::size_t v = c.size();
    const std::size_t cols = v + m + 1; // variables, slacks, right-hand side
    const std::size_t rhs = v + m;
    std::vector<double> t ((m + 1) * cols, 0.0);
    auto at = [&] (std::size_t r, std::size_t col) -> double& { return t[r * cols + col]; };

    std::vector<std::size_t> basis (m);
    for (std::size_t i = 0; i < m; ++i)
    {
        for (std::size_t j = 0; j < v && j < a[i].size(); ++j)
            at (i, j) = a[i][j];
        at (i, v + i) = 1.0;
        at (i, rhs) = b[i];
        basis[i] = v + i;
    }
    for (std::size_t j = 0; j < v; ++j)
        at (m, j) = -c[j];

    for (int pivot = 0; pivot < kMaxPivots; ++pivot)
    {
        std::size_t enter = rhs;
        for (std::size_t j = 0; j < rhs; ++j)
            if (at (m, j) < -1e-12)
            {
                enter = j;
                break;
            }
        if (enter == rhs)
            break; // optimal

        std::size_t leave = m;
        double bestRatio = 0.0;
        for (std::size_t i = 0; i < m; ++i)
        {
            const double e = at (i, enter);
            if (! (e > 1e-12))
                continue;
            const double ratio = at (i, rhs) / e;
            if (leave == m || ratio < bestRatio - 1e-14
                || (std::abs (ratio - bestRatio) <= 1e-14 && basis[i] < basis[leave]))
            {
                leave = i;
                bestRatio = ratio;
            }
        }
        if (leave == m)
            break; // unbounded: keep the current basis

        pivotRows (t.data(), m, cols, leave, enter);
        basis[leave] = enter;
    }

    xOut.assign (v, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        if (basis[i] < v)
            xOut[basis[i]] = at (i, rhs);
    return at (m, rhs);
}

double maximinWeights (const std::vector<MaximinRow>& rows, int n, std::array<double, 4>& weightsOut, int& passesOut,
                       bool allowAvx2)
{
    const bool avx2 = allowAvx2 && simdIsa() != SimdIsa::baseline;
    weightsOut = { 0.0, 0.0, 0.0, 0.0 };
    n = std::clamp (n, 1, 4);
    if (rows.empty())
    {
        weightsOut[(std::size_t) n - 1] = 1.0;
        return std::numeric_limits<double>::infinity();
    }
    switch (n)
    {
        case 1:
        {
            weightsOut[0] = 1.0;
            double m = std::numeric_limits<double>::infinity();
            for (const auto& row : rows)
                m = std::min (m, row[0]);
            return m;
        }
        case 2: return maximinOf<2> (rows, avx2, weightsOut, passesOut);
        case 3: return maximinOf<3> (rows, avx2, weightsOut, passesOut);
        default: return maximinOf<4> (rows, avx2, weightsOut, passesOut);
    }
}
} // namespace qv::rvb::room::design::cp
