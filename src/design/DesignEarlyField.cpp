/*
 * Carries the scene's 48 kHz early paths, residual groups and direct paths over to a realtime
 * design at rate fs, and hashes the result. designEarlyField first lets selectEarlyLanes pick
 * paths, favouring the previous design's lane ids. It then writes one lane per selected path
 * followed by one per residual, sets the diffusion start and decorrelation delays, and copies the
 * lane ids. Direct taps come next, and the hash, rate and valid flag are stamped last. poleAtRate
 * and delayAtRate convert each one-pole filter and delay, and earlyHashOf folds the early and
 * direct fields into a 64-bit FNV-1a value.
 */
#include "design/DesignEarlyField.h"

#include "design/DesignLimits.h"
#include "design/EarlyResponses.h"
#include "design/RoomAcoustics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace qv::rvb::room
{
namespace
{
namespace sb = design::sb;

// 64-bit FNV-1a over bytes fed least significant first, so the hash does not depend on the host's
// byte order.
class Fnv1a
{
public:
    void bytesOf (std::uint64_t bits, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            value ^= (bits >> (8 * i)) & 0xffu;
            value *= 0x100000001b3ull;
        }
    }
    // The cast to uint32_t feeds a negative value's four two's-complement bytes rather than a
    // sign-extended 64-bit pattern.
    void add (std::int32_t v) noexcept { bytesOf (static_cast<std::uint32_t> (v), 4); }
    void add (float v) noexcept { bytesOf (std::bit_cast<std::uint32_t> (v), 4); }
    void add (double v) noexcept { bytesOf (std::bit_cast<std::uint64_t> (v), 8); }
    std::uint64_t value = 0x14650fb0739d0383ull;
};

void requireFinite (std::initializer_list<double> values)
{
    for (const double v : values)
        if (! std::isfinite (v))
            throw std::runtime_error ("invalid early path");
}

long roundHalfAway (double x) noexcept { return std::lround (x); }
} // namespace

double poleAtRate (double pole48k, double fs) noexcept
{
    return (fs != 48000.0 && pole48k > 0.0) ? std::pow (pole48k, 48000.0 / fs) : pole48k;
}

double delayAtRate (double delaySamples48k, double fs) noexcept
{
    // The added sample is kept and only the time part scales: 49 samples at 48 kHz (48 + 1)
    // becomes 48 x 2 + 1 = 97 at 96 kHz.
    return (delaySamples48k - 1.0) * (fs / 48000.0) + 1.0;
}

std::uint64_t earlyHashOf (const EarlyFieldDesign& e, const DirectPathDesign& d) noexcept
{
    Fnv1a h;
    h.add (e.laneCount);
    h.add (e.diffusionStart);
    for (const auto& capsule : e.decorrelationDelay)
        for (const auto delay : capsule)
            h.add (delay);
    h.add (e.historySeconds);
    // The counts are clamped to the array sizes, so hashing reads only existing slots even if
    // laneCount or tapCount lies outside them.
    for (int i = 0; i < std::clamp (e.laneCount, 0, kMaxEarlyLanes); ++i)
    {
        const auto& l = e.lanes[static_cast<std::size_t> (i)];
        h.add (l.capsule);
        h.add (l.end);
        h.add (l.delay);
        h.add (l.b0);
        h.add (l.pole);
        h.add (l.specularGain);
        h.add (l.scatteredGain);
    }
    h.add (d.tapCount);
    for (int i = 0; i < std::clamp (d.tapCount, 0, kMaxDirectTaps); ++i)
    {
        const auto& t = d.taps[static_cast<std::size_t> (i)];
        h.add (t.capsule);
        h.add (t.end);
        h.add (t.delay);
        h.add (t.gain);
        h.add (t.b0);
        h.add (t.pole);
    }
    return h.value;
}

bool designEarlyField (const sb::SceneGeometry& geometry, double predelayMs, double fs,
                       std::span<const std::uint32_t> previousLaneIds, EarlyDesignRT& out, std::string* message)
{
    const std::vector<unsigned> previous (previousLaneIds.begin(), previousLaneIds.end());
    const auto selection = sb::selectEarlyLanes (geometry, kEarlyPathBudget, kEarlyLaneBoostDb, previous);

    const auto pathLanes = selection.selectedPaths.size();
    // The total is tested before any lane is written, so count never indexes past kMaxEarlyLanes
    // in the two loops below.
    if (pathLanes + selection.residuals.size() > static_cast<std::size_t> (kMaxEarlyLanes))
        return failDesign (message, limitMessage::kEarlyLanes);

    auto& early = out.early;
    int count = 0;
    for (const int index : selection.selectedPaths)
    {
        const auto& p = geometry.reflections[static_cast<std::size_t> (index)];
        // x is split into specular and scattered parts by square roots of the fractions, so their
        // energies add back to x^2: (1 - s) x^2 + s x^2.
        const double x = p.amplitude * p.endGain * p.crossNorm;
        requireFinite ({ p.delaySamples, p.pole, x, p.scatterFraction });
        const double pole = poleAtRate (p.pole, fs);
        auto& lane = early.lanes[static_cast<std::size_t> (count++)];
        lane.capsule = p.capsule;
        lane.end = p.end;
        lane.delay = delayAtRate (p.delaySamples, fs);
        lane.pole = static_cast<float> (pole);
        // b0 is taken from the converted pole, so pole and b0 sum to 1 at every rate.
        lane.b0 = static_cast<float> (1.0 - pole);
        lane.specularGain = static_cast<float> (std::sqrt (1.0 - p.scatterFraction) * x);
        lane.scatteredGain = static_cast<float> (std::sqrt (p.scatterFraction) * x);
        // When capsule and end are 0 or 1 they fill the two low bits, and the path's laneId sits
        // above them (times 4).
        lane.id = static_cast<std::uint32_t> (p.capsule + 2 * p.end) + 4u * sb::laneId (p);
    }
    for (const auto& g : selection.residuals)
    {
        requireFinite ({ g.delaySamples, g.pole, g.amplitude });
        const double pole = poleAtRate (g.pole, fs);
        auto& lane = early.lanes[static_cast<std::size_t> (count++)];
        lane.capsule = g.capsule;
        lane.end = g.end;
        lane.delay = delayAtRate (g.delaySamples, fs);
        lane.pole = static_cast<float> (pole);
        lane.b0 = static_cast<float> (1.0 - pole);
        lane.specularGain = 0.0f;
        lane.scatteredGain = static_cast<float> (g.amplitude);
        // Residual ids pack capsule, end and order and carry kResidualLaneBit.
        lane.id = static_cast<std::uint32_t> (g.capsule + 2 * g.end + 4 * g.order) | kResidualLaneBit;
    }
    early.laneCount = count;

    // The history covers the predelay plus the last reflection, with 10 ms to spare.
    early.historySeconds = (predelayMs + geometry.lastReflectionDelayMs) / 1000.0 + 0.01;
    // Diffusion starts 0.5 ms in: 24 samples at 48 kHz, and 22 at 44.1 kHz (22.05 rounded).
    early.diffusionStart = static_cast<std::int32_t> (roundHalfAway (fs * 0.0005));
    const double t = fs / 48000.0;
    for (int c = 0; c < 2; ++c)
    {
        const auto base = design::decorrelationDelays (c, geometry.box.volume);
        for (std::size_t n = 0; n < 4; ++n)
            early.decorrelationDelay[static_cast<std::size_t> (c)][n] =
                static_cast<std::int32_t> (std::max (1L, roundHalfAway (base[n] * t)));
    }
    early.diffusionGain = 0.6f;

    // Only the first kMaxEarlyLanes lane ids are kept.
    out.laneIdCount = static_cast<std::int32_t> (std::min<std::size_t> (selection.laneIds.size(), kMaxEarlyLanes));
    std::copy_n (selection.laneIds.begin(), out.laneIdCount, out.laneIds.begin());

    auto& direct = out.direct;
    for (const auto& p : geometry.directPaths)
    {
        // A path beyond kMaxDirectTaps fails here. The taps written so far stay in place and valid
        // stays false.
        if (direct.tapCount >= kMaxDirectTaps)
            return failDesign (message, limitMessage::kDirectTaps);
        requireFinite ({ p.delaySamples, p.pole, p.amplitude });
        const double pole = poleAtRate (p.pole, fs);
        auto& tap = direct.taps[static_cast<std::size_t> (direct.tapCount++)];
        tap.capsule = p.capsule;
        tap.end = p.end;
        tap.delay = delayAtRate (p.delaySamples, fs);
        tap.gain = static_cast<float> (p.amplitude);
        tap.pole = static_cast<float> (pole);
        tap.b0 = static_cast<float> (1.0 - pole);
    }

    // The hash is taken last, after every field it covers has been set.
    out.earlyHash = earlyHashOf (early, direct);
    out.fs = fs;
    out.valid = true;
    return true;
}
} // namespace qv::rvb::room
