#pragma once

#include "design/BandAnalysis.h"
#include "design/MeasurementBands.h"
#include "design/SceneGeometry.h"

#include <array>
#include <memory>
#include <vector>

// The statistical diffuse field of a room in the solver's bands, per 1 ms bin from the direct
// sound. Every grid frequency decays geometrically, E_j[k] = scale_j x ratio_j^k, so a band's
// envelope convolved with its energy kernel is, per frequency, a one-pole recursion over the
// kernel's length and a geometric tail after it: the same sums as bandSum followed by
// convolveTruncated (SceneModel.h) in a different order, at a cost that grows with the length
// and not with the length times the kernel's.

namespace qv::rvb::room::design::sb
{
/** Level and travel time of the direct sound of each source end. */
struct DiffuseSources
{
    std::array<double, 2> level {}, travelS {};
};
DiffuseSources diffuseSources (const SceneGeometry& g);

/** One grid frequency's envelope: scale x ratio^k in bin k. */
struct GeometricEnvelope
{
    double scale = 0.0;
    double ratio = 0.0;
};
GeometricEnvelope diffuseEnvelopeAt (const DiffuseSources& src, double gridWeight, double decayS);

/** |H_b(f_j)|^2 of measurement band b and the analysis weight of band b on the frequency grid;
    built once. [any] */
const std::vector<double>& measurementPowerOnGrid (int band);
const std::vector<double>& analysisWeightOnGrid (int band);

struct DiffuseBands
{
    std::array<std::vector<double>, cp::kMeasurementBands> decay; // band sums convolved with the band's kernel
    std::array<std::vector<double>, cp::kAnalysisBands> energy;   // sums of w^2 x E_j per analysis band
};

/** Both band envelopes of the diffuse field over n bins, from the decay times on the grid. The
    analysis energies are the per-frequency sums in grid order, as the definition adds them;
    the measurement envelopes agree with the definition to rounding (all terms are positive). A
    frequency's terms stop once its ratio^k falls below 1e-300. [any] */
DiffuseBands diffuseBandEnvelopes (const SceneGeometry& g, int n, const std::vector<double>& decayOnGrid);

class FieldBlocks;

/** The same field, computed on demand in blocks of bins up to `capacity` bins: a search reads the
    bins it needs and takes the first bins it keeps; bins are the same whatever the capacity. Not
    shared between threads. [any] */
class DiffuseFieldStream
{
public:
    DiffuseFieldStream (const SceneGeometry& g, const std::vector<double>& decayOnGrid, int capacity);
    ~DiffuseFieldStream();
    DiffuseFieldStream (const DiffuseFieldStream&) = delete;
    DiffuseFieldStream& operator= (const DiffuseFieldStream&) = delete;

    /** The measurement envelope of band at bin (below the capacity; throws std::out_of_range otherwise). */
    double decayAt (int band, int bin);

    /** Both envelopes' first `bins` bins (at most the capacity); the stream is spent afterwards. */
    DiffuseBands take (int bins);

private:
    std::unique_ptr<FieldBlocks> blocks;
};
} // namespace qv::rvb::room::design::sb
