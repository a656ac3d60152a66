/*
 * Renders the room on the audio thread and swaps in designs that arrive from the design workers.
 * prepare sizes the early field, late renderer, direct path and output stage, and clears anything
 * staged. installNow loads a whole design at once; stageFullDesign and stageEarlyDesign keep one
 * for later. render splits each block so that no chunk crosses the rt::kChunk grid and, while
 * something is staged, so that chunks stop at the next control boundary, where controlTick takes
 * the staged designs. Each chunk runs the early field, the late renderer, the hook on the late
 * signal, the direct path and then the mix.
 */
#include "engine/RoomRenderer.h"

#include <algorithm>
#include <cmath>

namespace qv::room
{
// The interval stays near the same time: 32 at 48 kHz, 64 at 96 kHz and 128 at 192 kHz are each
// about 0.67 ms.
int RoomRenderer::controlIntervalFor (double sampleRate) noexcept
{
    if (sampleRate < 80000.0)
        return 32;
    if (sampleRate < 150000.0)
        return 64;
    return 128;
}

void RoomRenderer::prepare (double sampleRate, const RendererCapacity& c)
{
    rate = sampleRate;
    // render masks the counter with interval - 1, so the interval must be a power of two, as all
    // three values are.
    interval = controlIntervalFor (sampleRate);
    earlyField.prepare (sampleRate, c.earlyHistoryS, c.earlyAllpassS);
    late.prepare (sampleRate, c.lateBufferS, c.lateEqS, c.lateBridgeS);
    fullStaged = false;
    earlyStaged = false;
    direct.prepare (sampleRate, c.directS);
    output.prepare (sampleRate);
    counter = 0;
    // With the default capacity, max(0.6 + 0.03, 0.25) = 0.63 s, which is 30240 samples at 48 kHz.
    historySamples = std::llround (std::max (c.earlyHistoryS + c.earlyAllpassS, c.directS) * sampleRate);
}

bool RoomRenderer::fits (const rvb::room::RoomDesignRT& d) const noexcept
{
    // The rate is compared exactly, so a design made for 44.1 kHz never fits a renderer prepared
    // for 48 kHz.
    return d.valid && d.fs == rate && earlyField.fitsCapacity (d.early) && late.fits (d.late) && direct.accepts (d.direct);
}

bool RoomRenderer::atRest() const noexcept
{
    return late.quietInputFor() >= std::max (late.ringSamples(), historySamples);
}

bool RoomRenderer::installNow (const rvb::room::RoomDesignRT& d) noexcept
{
    if (d.fs != rate)
        return false;
    if (! earlyField.loadFirst (d.early))
        return false;
    late.reset();
    if (! late.loadFirst (d.late))
        return false;
    if (! direct.loadFirst (d.direct))
        return false;
    earlyHash = d.earlyHash;
    requestId = static_cast<std::uint64_t> (d.requestId);
    generation = d.generation;
    // Restarting the counter puts the grid and the control boundaries on the first sample after
    // the install.
    counter = 0;
    fullStaged = false;
    earlyStaged = false;
    return true;
}

bool RoomRenderer::stageFullDesign (const rvb::room::RoomDesignRT& d) noexcept
{
    // A design of another generation is refused here and never reaches controlTick.
    if (! d.valid || d.fs != rate || d.generation != generation)
        return false;
    stagedFull = d;
    // The stamp records the staging order, which controlTick uses when both staged designs carry
    // the same request id.
    stagedFullStamp = ++stageCounter;
    fullStaged = true;
    return true;
}

bool RoomRenderer::stageEarlyDesign (const rvb::room::EarlyDesignRT& d) noexcept
{
    if (! d.valid || d.fs != rate || d.generation != generation)
        return false;
    stagedEarly = d;
    stagedEarlyStamp = ++stageCounter;
    earlyStaged = true;
    return true;
}

void RoomRenderer::controlTick() noexcept
{
    const auto fullId = static_cast<std::uint64_t> (stagedFull.requestId);
    const auto earlyId = static_cast<std::uint64_t> (stagedEarly.requestId);
    // Example: full id 7 with early id 7 staged later lets the early design win; full id 8 beats
    // early id 7.
    const bool earlyWins = earlyStaged
                           && (! fullStaged || earlyId > fullId
                               || (earlyId == fullId && stagedEarlyStamp > stagedFullStamp));

    if (fullStaged)
    {
        // A full design older than the installed request leaves the early field and direct path as
        // they are.
        if (! earlyWins && fullId >= requestId)
        {
            // An equal early hash skips reinstalling the early field and direct path.
            if (stagedFull.earlyHash != earlyHash)
            {
                earlyField.install (stagedFull.early);
                direct.install (stagedFull.direct);
                earlyHash = stagedFull.earlyHash;
            }
            requestId = fullId;
        }
        // Every full design hands its late part over, even one whose early part is not taken.
        late.install (stagedFull.late);
    }

    // The early design is taken only if it is not older than what is installed.
    if (earlyWins && earlyId >= requestId)
    {
        if (stagedEarly.earlyHash != earlyHash)
        {
            earlyField.install (stagedEarly.early);
            direct.install (stagedEarly.direct);
            earlyHash = stagedEarly.earlyHash;
        }
        requestId = earlyId;
    }

    // Both slots are cleared whether or not they were taken, so a refused design is not tried
    // again.
    fullStaged = false;
    earlyStaged = false;
}

void RoomRenderer::render (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    // The counter never goes below 0 and both grids are powers of two: masks instead of divisions.
    static_assert ((rt::kChunk & (rt::kChunk - 1)) == 0);
    const auto controlMask = static_cast<std::int64_t> (interval - 1);
    int done = 0;
    while (done < n)
    {
        // controlTick runs only when the counter sits on a multiple of the interval.
        if ((fullStaged || earlyStaged) && (counter & controlMask) == 0)
            controlTick();

        // Example with a 128-sample grid: counter 200 gives 200 & 127 = 72, so 56 samples remain
        // to the grid.
        const int toGrid = rt::kChunk - static_cast<int> (counter & (rt::kChunk - 1));
        int m = std::min (n - done, toGrid);
        bool onGrid = m == toGrid;
        if (fullStaged || earlyStaged)
        {
            // With interval 32 and counter 200, 200 & 31 = 8 gives 24, shorter than 56: the chunk
            // stops there, off the grid, and the next pass at 224 runs controlTick.
            const int toControl = interval - static_cast<int> (counter & controlMask);
            if (toControl < m)
            {
                m = toControl;
                onGrid = false;
            }
        }
        renderChunk (inL + done, inR + done, outL + done, outR + done, m, onGrid);
        done += m;
        counter += m;
    }
}

void RoomRenderer::renderChunk (const float* inL, const float* inR, float* outL, float* outR, int m, bool onGrid) noexcept
{
    // m never exceeds rt::kChunk, because a chunk never runs past the next grid boundary, so these
    // stack buffers always suffice.
    float earlyL[rt::kChunk], earlyR[rt::kChunk], lateL[rt::kChunk], lateR[rt::kChunk], directL[rt::kChunk], directR[rt::kChunk];
    const auto early = earlyField.process (inL, inR, earlyL, earlyR, m, onGrid);
    late.process (inL, inR, lateL, lateR, m, onGrid);
    output.smoothEarlyLate (early.left, early.right, lateL, lateR, m);
    if (hook != nullptr && hook->isEnabled())
        hook->process (lateL, lateR, m);
    const bool directOn = output.directActive();
    // The direct path runs even while it is off; the mix then receives null direct buffers.
    direct.process (inL, inR, directL, directR, m, onGrid, directOn);
    output.mix (inL, inR, lateL, lateR, directOn ? directL : nullptr, directOn ? directR : nullptr, outL, outR, m);
}
} // namespace qv::room
