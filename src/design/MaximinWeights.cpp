#include "design/MaximinWeights.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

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

// The starting rows: the smallest at each corner of the simplex, then at its centre, earliest row
// first among equals, each listed once. One scan finds all n + 1 together, and the largest
// magnitude on the way.
template <int n>
double startingRows (const std::vector<MaximinRow>& rows, std::vector<char>& marks, std::vector<std::pair<int, double>>& active)
{
    constexpr int points = n + 1;
    const double centre = 1.0 / n;
    std::array<int, points> best {};
    std::array<double, points> bestValue {};
    double largest = 0.0;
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
            if (r == 0 || v[(std::size_t) p] < bestValue[(std::size_t) p])
            {
                best[(std::size_t) p] = (int) r;
                bestValue[(std::size_t) p] = v[(std::size_t) p];
            }
        for (int j = 0; j < n; ++j)
            largest = std::max (largest, std::abs (row[(std::size_t) j]));
    }
    for (int p = 0; p < points; ++p)
    {
        const auto k = (std::size_t) best[(std::size_t) p];
        if (! marks[k])
        {
            marks[k] = 1;
            active.emplace_back (best[(std::size_t) p], bestValue[(std::size_t) p]);
        }
    }
    return largest;
}

// One pass's scan: every row's value at w, the smallest, and the unlisted rows below the limit.
template <int n>
double scanRows (const std::vector<MaximinRow>& rows, const std::array<double, 4>& w, const std::vector<char>& marks,
                 double limit, std::vector<std::pair<double, int>>& violated)
{
    // Blocks of rows: their values are independent of each other, the running minimum and the
    // (rare) violations then follow row by row, in order.
    constexpr std::size_t block = 8;
    double smallest = std::numeric_limits<double>::infinity();
    std::array<double, block> values {};
    for (std::size_t from = 0; from < rows.size(); from += block)
    {
        const std::size_t count = std::min (block, rows.size() - from);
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
double maximinOf (const std::vector<MaximinRow>& rows, std::array<double, 4>& weightsOut, int& passesOut)
{
    std::vector<char> marks (rows.size(), 0);
    std::vector<std::pair<int, double>> active;
    const double largest = startingRows<n> (rows, marks, active);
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
        const double smallest = scanRows<n> (rows, w, marks, limit, violated);
        if (violated.empty())
        {
            weightsOut = w;
            return smallest;
        }
        std::sort (violated.begin(), violated.end());
        for (std::size_t i = 0; i < std::min (kRowsPerPass, violated.size()); ++i)
        {
            marks[(std::size_t) violated[i].second] = 1;
            active.emplace_back (violated[i].second, violated[i].first);
        }
    }
    weightsOut = w;
    return smallestValue (rows, w, n);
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

        const double p = at (leave, enter);
        for (std::size_t j = 0; j < cols; ++j)
            at (leave, j) /= p;
        for (std::size_t i = 0; i <= m; ++i)
        {
            if (i == leave)
                continue;
            const double f = at (i, enter);
            if (f == 0.0)
                continue;
            for (std::size_t j = 0; j < cols; ++j)
                at (i, j) -= f * at (leave, j);
        }
        basis[leave] = enter;
    }

    xOut.assign (v, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        if (basis[i] < v)
            xOut[basis[i]] = at (i, rhs);
    return at (m, rhs);
}

double maximinWeights (const std::vector<MaximinRow>& rows, int n, std::array<double, 4>& weightsOut, int& passesOut)
{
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
        case 2: return maximinOf<2> (rows, weightsOut, passesOut);
        case 3: return maximinOf<3> (rows, weightsOut, passesOut);
        default: return maximinOf<4> (rows, weightsOut, passesOut);
    }
}
} // namespace qv::rvb::room::design::cp
