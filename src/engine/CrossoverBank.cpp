#include "engine/CrossoverBank.h"

#include <algorithm>
#include <cmath>

namespace qv::room
{
bool CrossoverBank::design (const double* edgesHz, int edgeCount, int order, double sampleRate) noexcept
{
    edges = 0;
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

    for (int i = 0; i < edgeCount; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        const double w = 2.0 * pi * edgesHz[i] / sampleRate;
        const double cw = std::cos (w), sw = std::sin (w);
        for (int s = 0; s < sectionsPerBranch; ++s)
        {
            const double alpha = sw / (2.0 * q[s]);
            const double a0 = 1.0 + alpha;
            Section lp, hp;
            lp.b0 = lp.b2 = static_cast<float> ((1.0 - cw) / 2.0 / a0);
            lp.b1 = static_cast<float> ((1.0 - cw) / a0);
            hp.b0 = hp.b2 = static_cast<float> ((1.0 + cw) / 2.0 / a0);
            hp.b1 = static_cast<float> (-(1.0 + cw) / a0);
            lp.a1 = hp.a1 = static_cast<float> (-2.0 * cw / a0);
            lp.a2 = hp.a2 = static_cast<float> ((1.0 - alpha) / a0);
            low[ii][static_cast<std::size_t> (s)] = lp;
            high[ii][static_cast<std::size_t> (s)] = hp;
        }
        for (int s = 0; s < allpassPerEdge; ++s)
        {
            const double alpha = sw / twoQAllpass[s];
            const double a0 = 1.0 + alpha;
            Section ap;
            ap.b0 = ap.a2 = static_cast<float> ((1.0 - alpha) / a0);
            ap.b1 = ap.a1 = static_cast<float> (-2.0 * cw / a0);
            ap.b2 = 1.0f;
            for (int j = 0; j < i; ++j)
                allpass[ii][static_cast<std::size_t> (j)][static_cast<std::size_t> (s)] = ap;
        }
    }
    edges = edgeCount;
    return true;
}

void CrossoverBank::run (Section& s, float* x, int n) noexcept
{
    const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    float s1 = s.s1, s2 = s.s2;
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        const float y = b0 * v + s1;
        s1 = b1 * v - a1 * y + s2;
        s2 = b2 * v - a2 * y;
        x[i] = y;
    }
    s.s1 = s1;
    s.s2 = s2;
}

void CrossoverBank::runPair (Section& a, float* x, Section& b, float* y, int n) noexcept
{
    // Two independent recursions in one loop, so their latencies overlap.
    float as1 = a.s1, as2 = a.s2, bs1 = b.s1, bs2 = b.s2;
    for (int i = 0; i < n; ++i)
    {
        const float u = x[i], v = y[i];
        const float ya = a.b0 * u + as1;
        const float yb = b.b0 * v + bs1;
        as1 = a.b1 * u - a.a1 * ya + as2;
        bs1 = b.b1 * v - b.a1 * yb + bs2;
        as2 = a.b2 * u - a.a2 * ya;
        bs2 = b.b2 * v - b.a2 * yb;
        x[i] = ya;
        y[i] = yb;
    }
    a.s1 = as1;
    a.s2 = as2;
    b.s1 = bs1;
    b.s2 = bs2;
}

void CrossoverBank::process (const float* in, float* const* bands, int n) noexcept
{
    float rest[128];
    std::copy (in, in + n, rest);
    for (int i = 0; i < edges; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        float* band = bands[i];
        std::copy (rest, rest + n, band);
        for (int s = 0; s < sectionsPerBranch; ++s)
            runPair (low[ii][static_cast<std::size_t> (s)], band, high[ii][static_cast<std::size_t> (s)], rest, n);
        for (int j = 0; j < i; ++j)
            for (int s = 0; s < allpassPerEdge; ++s)
                run (allpass[ii][static_cast<std::size_t> (j)][static_cast<std::size_t> (s)], bands[j], n);
    }
    std::copy (rest, rest + n, bands[edges]);
}

void CrossoverBank::reset() noexcept
{
    const auto zero = [] (Section& s) { s.s1 = s.s2 = 0.0f; };
    for (auto& e : low)
        std::for_each (e.begin(), e.end(), zero);
    for (auto& e : high)
        std::for_each (e.begin(), e.end(), zero);
    for (auto& e : allpass)
        for (auto& b : e)
            std::for_each (b.begin(), b.end(), zero);
}

void CrossoverBank::flushDenormals() noexcept
{
    const auto flush = [] (Section& s) {
        if (std::abs (s.s1) < 1e-30f)
            s.s1 = 0.0f;
        if (std::abs (s.s2) < 1e-30f)
            s.s2 = 0.0f;
    };
    for (int i = 0; i < edges; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        std::for_each (low[ii].begin(), low[ii].end(), flush);
        std::for_each (high[ii].begin(), high[ii].end(), flush);
        for (auto& b : allpass[ii])
            std::for_each (b.begin(), b.end(), flush);
    }
}
} // namespace qv::room
