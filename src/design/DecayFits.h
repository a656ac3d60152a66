#pragma once

#include "design/DecayFunction.h"
#include "design/LineFit.h"
#include "design/MruList.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qv::rvb::room::design::cp
{
struct DesignC;
}

// Decay fits of the late network: one damping fit per line, the choice of the number of high
// shelves by a statistical energy model of the damped network, and decay-time estimates.
// Design threads only.

namespace qv::rvb::room::design::att
{
constexpr int kCheckBands = 8; // octaves 125 Hz..8 kHz, then the band above 11.3 kHz
using BandErrors = std::array<double, kCheckBands>;

/** Relative decay-time tolerance of check band b: 0.05 for 500 Hz to 2 kHz, else 0.1. [any] */
double checkBandTolerance (int band);

/** True when |error| is within the band's tolerance (never for NaN). [any] */
bool checkBandPasses (int band, double error);

/** The energy model's grid for one call of chooseHfT. */
struct DecayModelGrid
{
    int q = 1;            // decimation factor: samples per model step
    double stepS = 0.0;   // q / fs
    std::vector<int> steps; // decimated line delays, at least 1
    double totalS = 0.0;
    int frames = 0;       // 1 ms frames
    int stepCount = 0;
};

/** q = max (1, lround (fs x 1e-4)); totalS = maxDelay / fs + 1.1 T(10 Hz) + 0.05. [any] */
DecayModelGrid makeDecayModelGrid (const std::vector<int>& delays, double fs, const DecayFunction& decayS);

/** One fit per delay, each with highShelfCount high shelves. [worker] */
std::vector<LineFit> linesT (const std::vector<int>& delays, double fs, const DecayFunction& decayS, int highShelfCount);

/** The shelf-count rule: K = 1, 2, 3 in turn; returns the first K whose errors all pass, or 3.
    errorsForK fills the errors of one K (NaN where it gave up early). [any] */
int selectShelfCount (const std::function<void (int k, BandErrors& errors)>& errorsForK, BandErrors* errorsOut);

/** Relative decay error (model / target - 1) of check band b of the damped network; 0 for a band
    that lies wholly above Nyquist at fs (its lower edge, centre / sqrt 2, at or above fs / 2). [worker] */
double checkBandError (int band, const DecayModelGrid& grid, const std::vector<LineFit>& fits, double fs,
                       const DecayFunction& decayS);

/** Line fitters kept between fits. A line's fit depends only on the rate, its delay, the 24
    target decays and the longest octave decay, and rooms along a size ramp change a few of their
    sixteen delays at a time: a line seen before takes the winners its searches had then (the same
    results). Most recently used first, at most kMaxLines. With them, the check band that rejected
    one or two shelves last (the order of the checks changes only how soon a rejection is known).
    Any thread. */
class LineFitStore
{
public:
    static constexpr std::size_t kMaxLines = 64; // four networks

    using Key = std::array<std::uint64_t, kFitPointCount + 3>; // fs, delay, targets, longest decay (bits)
    static Key keyOf (double fs, int delay, const std::array<double, kFitPointCount>& targetS, double maxDecayS);

    /** A copy of the fitter kept for key, if any. */
    std::optional<LineFitter> find (const Key& key);

    /** Keeps fitter (with the winners it has) under key, at the front. */
    void keep (const Key& key, LineFitter fitter);

    /** The band that rejected `shelves` (1 or 2) in the last check of that count; -1 when it passed. */
    int failedBand (int shelves) const;
    void noteFailedBand (int shelves, int band);

    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex;
    MruList<Key, LineFitter> entries { kMaxLines };
    std::array<int, 2> failedBands { -1, -1 };
};

/** The number of high shelves (1..3) the lines need; fitsOut and errorsOut (may be null) receive the
    accepted fits and their eight band errors. Three shelves are taken whatever their errors: with
    checkThree false they are not checked and errorsOut is left empty when the count is 3
    (shelfCountErrors gives the same errors later). With a store, lines it keeps skip the searches
    they had and every line's searches are kept there. [worker] */
int chooseHfT (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
               std::vector<LineFit>* fitsOut, std::vector<double>* errorsOut, bool checkThree = true,
               LineFitStore* store = nullptr);

/** The eight band errors of fits chosen by chooseHfT for these delays, every band checked: the
    errors chooseHfT reports for them. [worker] */
BandErrors shelfCountErrors (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
                             const std::vector<LineFit>& fits);

/** T30-based decay time (seconds) of an energy curve sampled every dtS; NaN when unusable. [any] */
double decayTimeT30 (const std::vector<double>& energy, double dtS);

/** Energy decay rate (1/s) of the damped network at hz. [any] */
double fdnDecayRate (const cp::DesignC& designC, double hz);
} // namespace qv::rvb::room::design::att
