#include "design/MaximinWeights.h"

#include "design/PlanSignal.h"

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

double rowValue (const std::vector<double>& row, const std::array<double, 4>& w, int n)
{
    double v = 0.0;
    for (int j = 0; j < n; ++j)
        v += w[(std::size_t) j] * row[(std::size_t) j];
    return v;
}

double smallestValue (const std::vector<std::vector<double>>& rows, const std::array<double, 4>& w, int n)
{
    double m = std::numeric_limits<double>::infinity();
    for (const auto& row : rows)
        m = std::min (m, rowValue (row, w, n));
    return m;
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

double maximinWeights (const std::vector<std::vector<double>>& rows, int n, std::array<double, 4>& weightsOut,
                       int& passesOut)
{
    weightsOut = { 0.0, 0.0, 0.0, 0.0 };
    n = std::clamp (n, 1, 4);
    if (rows.empty())
    {
        weightsOut[(std::size_t) n - 1] = 1.0;
        return std::numeric_limits<double>::infinity();
    }
    if (n == 1)
    {
        weightsOut[0] = 1.0;
        double m = std::numeric_limits<double>::infinity();
        for (const auto& row : rows)
            m = std::min (m, row[0]);
        return m;
    }

    double largest = 0.0;
    for (const auto& row : rows)
        for (int j = 0; j < n; ++j)
            largest = std::max (largest, std::abs (row[(std::size_t) j]));
    const double shift = 2.0 * largest + 1.0; // keeps every right-hand side positive

    std::vector<char> marks (rows.size(), 0);
    std::vector<std::pair<int, double>> active;
    for (int j = 0; j < n; ++j)
    {
        std::vector<double> unit ((std::size_t) n, 0.0);
        unit[(std::size_t) j] = 1.0;
        mostViolated (rows, unit, marks, active);
    }
    mostViolated (rows, std::vector<double> ((std::size_t) n, 1.0 / n), marks, active);

    const auto last = (std::size_t) n - 1;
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

        double smallest = std::numeric_limits<double>::infinity();
        violated.clear();
        const double limit = level - (1.0 + std::abs (level)) * 1e-12;
        for (std::size_t k = 0; k < rows.size(); ++k)
        {
            const double value = rowValue (rows[k], w, n);
            smallest = std::min (smallest, value);
            if (! marks[k] && value < limit)
                violated.emplace_back (value, (int) k);
        }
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
} // namespace qv::rvb::room::design::cp
