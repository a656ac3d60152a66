#pragma once

#include "design/DecayFunction.h"
#include "design/DesignC.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::rvb::room::design::att
{
class LineFitStore;
}

namespace qv::rvb::room::design::a1
{
struct Params;
}

// Delay choice of the sixteen-line late network, its configuration record and its coefficient set.
// Pure functions of their arguments; run on design threads.

namespace qv::rvb::room::design
{
constexpr int kFdnLines = 16;
constexpr int kFdnMaxSections = 4;

struct FdnRoom
{
    std::string name;
    double widthM = 0.0;
    double depthM = 0.0;
    double heightM = 0.0;
};

struct FdnDelayChoice
{
    double fs = 0.0;
    double decayS = 0.0;
    double delaySumPerBucket = 0.0; // seconds of delay targets per second of decay bucket
    double meanFreePathS = 0.0;
    double bucketScaleS = 0.0;
    double delayScaleS = 0.0;       // max (bucketScaleS, meanFreePathS)
    double decayBucketS = 0.0;
    std::vector<int> delays;        // normally sixteen, pairwise co-prime
};

/** The coefficient set of one network with its delay memory. Coefficients are 32-bit floats. */
struct FdnC
{
    using LineArray = std::array<float, kFdnLines>;

    float scale = 0.25f;
    std::array<int, kFdnLines> len {};
    std::array<int, kFdnLines> pos {};
    std::array<int, kFdnLines> perm {};  // the line that receives feedback row i
    int sectionCount = 0;
    std::array<std::vector<float>, kFdnLines> lines;
    LineArray sign {};
    LineArray gain {};
    LineArray outL {};
    LineArray outR {};
    std::array<LineArray, kFdnMaxSections> c0 {};
    std::array<LineArray, kFdnMaxSections> c1 {};
    std::array<LineArray, kFdnMaxSections> c2 {};
    std::array<LineArray, kFdnMaxSections> c3 {};
    std::array<LineArray, kFdnMaxSections> z {};
};

/** Target factors 0.55 x 3^(i/15) of the sixteen lines. [any] */
double fdnTargetFactor (int line);

/** The candidate within 64 samples of the target nearest to it (the smaller of two equally near)
    that is co-prime with every chosen delay and at least 2; 0 when none is. [any] */
int nearestCoprimeDelay (double targetSamples, const std::vector<int>& chosen);

/** Chooses pairwise co-prime delays near fs x delayScaleS x factor (i). [any] */
FdnDelayChoice chooseFdnDelays (double fs, const FdnRoom& room, double decayS, double delaySumPerBucket);

/** The per-line decay fits of a network and the shelf count chosen for them (chooseHfT). They
    depend on the delays, fs and T only, so rooms whose delays agree can share them. */
struct FdnDecayFits
{
    int hfChoice = 1;
    std::vector<att::LineFit> lineFits;
    std::shared_ptr<const cp::HfErrors> hfErrorRecord; // see DesignC::hfErrors()
};

/** chooseHfT for these delays at fs with T, through the line store when one is given (the same
    fits). Expensive. [worker] */
FdnDecayFits fitFdnDecay (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
                          att::LineFitStore* lineStore = nullptr);

/** Supplies the fits for the chosen delays (a cache, or fitFdnDecay itself). */
using FdnDecayFitSource = std::function<std::shared_ptr<const FdnDecayFits> (const std::vector<int>& delays)>;

/** Builds the configuration of a room (width, depth, height and decay of params) at fs for the decay
    function T, including the per-line decay fits. Expensive. [worker] */
cp::DesignC makeFdnConfig (const a1::Params& params, double fs, const DecayFunction& decayS, int seed);

/** The configuration of a room at fs without its decay fits (no line fits, hfChoice 1): the delays
    and their statistics, all that the lossless network's unit responses read. Cheap. [any] */
cp::DesignC makeFdnDelays (const a1::Params& params, double fs, int seed);

/** The same with the fits from `fits`, which must give what fitFdnDecay would for the delays at
    fs with the T of params. [worker] */
cp::DesignC makeFdnConfig (const a1::Params& params, double fs, int seed, const FdnDecayFitSource& fits);

/** Fills fdnC from a configuration; unit = true gives the lossless network (gains 1, no sections).
    Throws std::runtime_error "FdnC: N must be 16" (fdnC unchanged) or, after filling,
    "FdnC: only the head injection is supported"; a foreign record with fits that do not match
    its lines or with delays below 1 sample is refused before anything is written. Allocates the
    line buffers. [worker] */
void buildFdnC (FdnC& fdnC, const cp::DesignC& designC, bool unit);
} // namespace qv::rvb::room::design
