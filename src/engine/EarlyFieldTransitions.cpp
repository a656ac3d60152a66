/*
 * Loads a design into a lane set and chooses between gliding and cross-fading when a new design
 * arrives. loadSet packs lanes four to a block, capsule 0 first, with cubic Lagrange weights from
 * setInterp. apply glides only when the current diffuser matches and every active lane maps by id,
 * capsule and end to a design lane within jumpThreshold. Otherwise startCrossFade fills the other
 * set, carries the filter states of matching lanes over, picks linear or sine weights, and either
 * shares the diffuser or lets the old one ring out. When the old diffuser is still ringing, a
 * diffuser change waits in restartPending until process retries it.
 */
#include "engine/EarlyFieldRenderer.h"

#include "rt/Lagrange3.h"

#include <algorithm>
#include <cmath>

// The early field's lane matching and transitions: loading a design into a lane set, gliding the
// lanes that a new design keeps, and cross-fading to a fresh set when it does not.
namespace qv::room
{
namespace
{
// Cubic Lagrange weights for the samples at delay D + 2, D + 1, D and D - 1 (f = fractional part):
// the oldest sample first, as the lanes read their history.
void lagrangeWeights (float f, float w[4]) noexcept
{
    // The library returns the weights in the order D - 1 to D + 2; reversing them puts the oldest
    // sample first.
    const auto byDelay = rt::lagrange3Weights (f); // D - 1 .. D + 2
    std::reverse_copy (byDelay.begin(), byDelay.end(), w);
}
} // namespace

void EarlyFieldRenderer::setInterp (LaneBlock& b, int k) noexcept
{
    // Delays are non-negative once they pass fitsCapacity, so floor splits off the fraction in [0,
    // 1). For example, 37.25 gives intDelay 37 and f = 0.25.
    const double whole = std::floor (b.delay[k]);
    b.intDelay[k] = static_cast<std::int32_t> (whole);
    lagrangeWeights (static_cast<float> (b.delay[k] - whole), b.interp[k]);
}

bool EarlyFieldRenderer::loadSet (LaneSet& set, const rvb::room::EarlyFieldDesign& d) noexcept
{
    set.blockCount = 0;
    set.rowsCurrent = set.anyRamping = false;
    for (std::int32_t capsule = 0; capsule < 2; ++capsule)
    {
        // Starting at 4 forces a new block at a capsule's first lane, so a block never mixes
        // capsules and its unused slots stay inactive.
        int slot = 4;
        for (int i = 0; i < d.laneCount; ++i)
        {
            const auto& lane = d.lanes[static_cast<std::size_t> (i)];
            if (lane.capsule != capsule)
                continue;
            if (slot == 4)
            {
                // Filling more than kMaxBlocks blocks fails and leaves the set partly loaded.
                if (set.blockCount == kMaxBlocks)
                    return false;
                auto& fresh = set.blocks[static_cast<std::size_t> (set.blockCount++)];
                fresh = LaneBlock {};
                // Fresh lanes start from zero filter state. startCrossFade overwrites the states
                // of lanes it matches.
                std::fill_n (set.states[set.blockCount - 1], 4, 0.0f);
                fresh.capsule = capsule;
                slot = 0;
            }
            auto& b = set.blocks[static_cast<std::size_t> (set.blockCount - 1)];
            const int k = slot++;
            b.active[k] = true;
            b.end[k] = lane.end;
            b.id[k] = lane.id;
            // Each current value equals its target, so a loaded lane neither glides nor ramps.
            b.b0[k] = b.targetB0[k] = lane.b0;
            b.pole[k] = b.targetPole[k] = lane.pole;
            b.specularGain[k] = b.targetSpecular[k] = lane.specularGain;
            b.scatteredGain[k] = b.targetScattered[k] = lane.scatteredGain;
            b.delay[k] = b.targetDelay[k] = lane.delay;
            setInterp (b, k);
        }
    }
    for (int bi = 0; bi < set.blockCount; ++bi)
        refreshQuad (set, bi);
    return true;
}

bool EarlyFieldRenderer::loadFirst (const rvb::room::EarlyFieldDesign& d) noexcept
{
    if (! fitsCapacity (d))
        return false;
    // Lanes read relative to the cleared history, so a block rendered ahead no longer applies.
    aheadLength = aheadUsed = gridPhase = 0; // the history is cleared: nothing rendered ahead holds
    sets[1].blockCount = 0;
    sets[1].rowsCurrent = sets[1].anyRamping = false;
    if (! loadSet (sets[0], d))
        return false;
    sets[0].diffuserIndex = 0;
    sets[1].diffuserIndex = 1;
    currentSet = 0;
    // Only diffuser 0 is configured, and both are reset. Diffuser 1 gets configured when a later
    // cross-fade switches to it.
    diffusers[0].configure (d);
    for (auto& diffuser : diffusers)
        diffuser.reset();
    design = d;
    for (auto& m : mirror)
        std::fill (m.begin(), m.end(), 0.0f);
    writePos = 0;
    fadePos = 0;
    fading = pending = linearFade = restartPending = false;
    oldDiffuser = -1;
    tailLeft = 0;
    return true;
}

void EarlyFieldRenderer::apply (const rvb::room::EarlyFieldDesign& d) noexcept
{
    design = d;
    auto& set = sets[currentSet];
    // A design that needs a different diffuser always cross-fades.
    bool glide = diffusers[set.diffuserIndex].matches (d);
    int activeSlots = 0;
    // Lane index of d matched by each slot, for the glide below.
    std::int16_t match[kMaxBlocks][4];
    for (int bi = 0; glide && bi < set.blockCount; ++bi)
    {
        const auto& b = set.blocks[static_cast<std::size_t> (bi)];
        for (int k = 0; glide && k < 4; ++k)
        {
            if (! b.active[k])
                continue;
            ++activeSlots;
            int found = -1;
            // The first design lane with the same id, capsule and end is the match.
            for (int i = 0; i < d.laneCount && found < 0; ++i)
            {
                const auto& lane = d.lanes[static_cast<std::size_t> (i)];
                if (lane.id == b.id[k] && lane.capsule == b.capsule && lane.end == b.end[k])
                    found = i;
            }
            // At 48 kHz jumpThreshold is 96, so a lane moving from 500 to 590 samples glides and
            // one moving to 600 cross-fades.
            glide = found >= 0 && std::abs (d.lanes[static_cast<std::size_t> (found)].delay - b.delay[k]) <= jumpThreshold;
            match[bi][k] = static_cast<std::int16_t> (found);
        }
    }
    // A count mismatch means the design adds lanes or drops some, and the lane sets must then
    // change by cross-fading.
    if (! glide || activeSlots != d.laneCount)
    {
        startCrossFade (d);
        return;
    }

    restartPending = false; // this design supersedes one waiting for a diffuser tail
    for (int bi = 0; bi < set.blockCount; ++bi)
    {
        auto& b = set.blocks[static_cast<std::size_t> (bi)];
        for (int k = 0; k < 4; ++k)
        {
            if (! b.active[k])
                continue;
            const auto& lane = d.lanes[static_cast<std::size_t> (match[bi][k])];
            b.targetDelay[k] = lane.delay;
            // A ramp starts only when a gain or filter target changes. It starts from the current
            // values, so retargeting in mid-ramp continues smoothly over windowLength samples.
            if (lane.specularGain != b.targetSpecular[k] || lane.scatteredGain != b.targetScattered[k]
                || lane.b0 != b.targetB0[k] || lane.pole != b.targetPole[k])
            {
                b.startSpecular[k] = b.specularGain[k];
                b.startScattered[k] = b.scatteredGain[k];
                b.startB0[k] = b.b0[k];
                b.startPole[k] = b.pole[k];
                b.targetSpecular[k] = lane.specularGain;
                b.targetScattered[k] = lane.scatteredGain;
                b.targetB0[k] = lane.b0;
                b.targetPole[k] = lane.pole;
                b.rampLeft[k] = windowLength;
            }
            // Lanes that move or ramp mark their block and their set, so that the steady rows are
            // not used until all of them land.
            if (b.targetDelay[k] != b.delay[k] || b.rampLeft[k] > 0)
                b.ramping = set.anyRamping = true;
        }
    }
}

void EarlyFieldRenderer::startCrossFade (const rvb::room::EarlyFieldDesign& d) noexcept
{
    auto& old = sets[currentSet];
    auto& fresh = sets[1 - currentSet];
    const bool sameDiffuser = diffusers[old.diffuserIndex].matches (d);
    // The old diffuser is still ringing, so switching again would cut its tail. The design is
    // stored and restartPending makes process retry each chunk until runOldTail frees the slot.
    if (oldDiffuser >= 0 && ! sameDiffuser)
    {
        design = d;
        restartPending = true;
        return;
    }
    if (! loadSet (fresh, d))
        return; // cannot happen with at most 192 lanes

    int oldActive = 0, matches = 0;
    double largestMove = 0.0;
    for (int bi = 0; bi < old.blockCount; ++bi)
    {
        auto& b = old.blocks[static_cast<std::size_t> (bi)];
        for (int k = 0; k < 4; ++k)
        {
            if (! b.active[k])
                continue;
            ++oldActive;
            // The outgoing lanes hold their delay so that no movement is heard while they fade.
            b.targetDelay[k] = b.delay[k]; // the old lanes stop moving; their gain ramps carry on
            for (int fi = 0; fi < fresh.blockCount; ++fi)
            {
                auto& f = fresh.blocks[static_cast<std::size_t> (fi)];
                if (f.capsule != b.capsule)
                    continue;
                for (int j = 0; j < 4; ++j)
                    if (f.active[j] && f.id[j] == b.id[k] && f.end[j] == b.end[k])
                    {
                        // A matched lane keeps its filter history, so the incoming lane continues
                        // it instead of starting from zero.
                        fresh.states[fi][j] = old.states[bi][k];
                        largestMove = std::max (largestMove, std::abs (f.delay[j] - b.delay[k]));
                        ++matches;
                    }
            }
        }
    }
    // Linear weights are used only when every lane maps across and none moves by linearThreshold
    // or more. At 48 kHz that limit is 9.6 samples, so a move of 5 samples stays linear.
    linearFade = matches == oldActive && matches == d.laneCount && largestMove < linearThreshold;

    if (sameDiffuser)
        fresh.diffuserIndex = old.diffuserIndex;
    else
    {
        // The spare diffuser takes the new design from a reset state, while the old one rings out
        // over tailLength samples through runOldTail.
        fresh.diffuserIndex = 1 - old.diffuserIndex;
        auto& diffuser = diffusers[fresh.diffuserIndex];
        diffuser.configure (d);
        diffuser.reset();
        oldDiffuser = old.diffuserIndex;
        tailLeft = tailLength;
    }
    restartPending = false;
    fadePos = 0;
    fading = true;
}
} // namespace qv::room
