#pragma once

#include <array>
#include <vector>

// Weights on the probability simplex that maximise the smallest of many linear row values, by
// constraint generation over a dense simplex method. Pure functions; design threads.

namespace qv::rvb::room::design::cp
{
/** Maximises c . x subject to A x <= b and x >= 0 (b >= 0) by the tableau method with the slacks
    as the first basis, Bland's rule on ties, at most 20000 pivots. xOut receives one value per
    column of A; returns the objective. An unbounded programme ends with the current basis. [any] */
double simplexMax (const std::vector<std::vector<double>>& a, const std::vector<double>& b,
                   const std::vector<double>& c, std::vector<double>& xOut);

/** One row of a maximin programme: the values of up to four weights, the unused ones 0. Rows lie
    side by side in memory, so the scans over thousands of them stream. */
using MaximinRow = std::array<double, 4>;

/** Weights w_0..w_(n-1) >= 0 summing to 1 (n = 1..4; the rest 0) that maximise the smallest row
    value sum_j w_j row[j]; returns that value (+infinity without rows). passesOut receives the
    number of constraint-generation passes (at most 500). With four weights the row scans run four
    rows at a time where the processor has AVX2; allowAvx2 false (for tests) keeps them one row at
    a time, with the same results. [any] */
double maximinWeights (const std::vector<MaximinRow>& rows, int n, std::array<double, 4>& weightsOut, int& passesOut,
                       bool allowAvx2 = true);
} // namespace qv::rvb::room::design::cp
