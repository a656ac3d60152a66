#include "engine/LateInputEq.h"

#include <algorithm>
#include <cmath>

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
} // namespace

void LateInputEq::prepare (double sampleRate) noexcept
{
    warmLength = static_cast<int> (std::llround (0.04 * sampleRate));
    fadeLength = static_cast<int> (std::max (1LL, std::llround (0.02 * sampleRate)));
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

void LateInputEq::runChain (std::array<Stage, kMaxStages>& chain, int count, float* x, int n) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        auto& st = chain[static_cast<std::size_t> (k)];
        const float a1 = st.a1, a2 = st.a2, a3 = st.a3, m0 = st.m0, m1 = st.m1, m2 = st.m2;
        float s1 = st.s1, s2 = st.s2;
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            const float u1 = a1 * s1 + a2 * (v - s2);
            const float u2 = s2 + a2 * s1 + a3 * (v - s2);
            x[i] = m0 * v + m1 * u1 + m2 * u2;
            s1 = 2.0f * u1 - s1;
            s2 = 2.0f * u2 - s2;
        }
        st.s1 = s1;
        st.s2 = s2;
    }
}

void LateInputEq::run (Set& set, float* mid, float* side, int n) const noexcept
{
    runChain (set.mid, stages, mid, n);
    runChain (set.side, stages, side, n);
}

void LateInputEq::processPart (float* mid, float* side, int n) noexcept
{
    float nextMid[128], nextSide[128];
    std::copy (mid, mid + n, nextMid);
    std::copy (side, side + n, nextSide);
    run (sets[static_cast<std::size_t> (next)], nextMid, nextSide, n);
    run (sets[static_cast<std::size_t> (current)], mid, side, n);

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

void LateInputEq::process (float* mid, float* side, int n, bool flushDenormals) noexcept
{
    int done = 0;
    while (done < n)
    {
        if (mode == Mode::steady)
        {
            run (sets[static_cast<std::size_t> (current)], mid + done, side + done, n - done);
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
        for (const int s : { current, next })
        {
            flushStates (sets[static_cast<std::size_t> (s)].mid, stages);
            flushStates (sets[static_cast<std::size_t> (s)].side, stages);
        }
}

void LateInputEq::resetStates() noexcept
{
    for (auto& set : sets)
        for (std::size_t k = 0; k < kMaxStages; ++k)
            set.mid[k].s1 = set.mid[k].s2 = set.side[k].s1 = set.side[k].s2 = 0.0f;
}
} // namespace qv::room
