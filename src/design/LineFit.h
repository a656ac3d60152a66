#pragma once

#include <array>
#include <span>
#include <vector>

// Per-line damping of the late network: a broadband loss plus first-order shelves, fitted so that
// each delay line loses 60 dB per decay time at every frequency. Pure functions; any thread.

namespace qv::rvb::room::design::att
{
/** One shelf: logHz is the natural log of its frequency in Hz, the cut is g^2 dB (G = 10^(-g^2/20)). */
struct ShelfPair
{
    double logHz = 0.0;
    double g = 0.0;
};

/** A fitted line. Only the first shelfCount high shelves are used; the others stay 0. */
struct LineFit
{
    double baseDb = 0.0; // broadband attenuation per pass
    ShelfPair lowShelf;
    std::array<ShelfPair, 3> highShelves {};
    int shelfCount = 1;
    double cost = 0.0; // final sum of squared relative residuals
    int iterations = 0; // accepted optimiser steps of the winning start
};

/** Realised shelf: H(z) = k0 + k1 A(z), A(z) = (z^-1 - a) / (1 - a z^-1). */
struct DampingShelf
{
    double k0 = 1.0;
    double k1 = 0.0;
    double a = 0.0;
};

constexpr int kFitPointCount = 24;
constexpr double kMaxShelfG = 12.649110640673518; // sqrt (160): cuts up to 160 dB

/** High shelf: unity at DC, G at Nyquist; low shelf the reverse. [any] */
DampingShelf designDampingShelf (ShelfPair pair, bool lowShelf, double fs);

/** Fit frequency i (0..23): third octaves from about 99 Hz to 16 kHz, then min (0.45 fs, 20 kHz). [any] */
double fitFrequency (int i, double fs);

/** Whether fit frequency i lies at or below Nyquist. A point above it would be evaluated at its
    alias, a lower frequency with another target, so it is left out of the fit (it has no
    residual); from 32 kHz up every point is used. [any] */
bool fitPointUsed (int i, double fs);

/** The cascade's power gain at angular frequency with the given cosine: the product of the
    sections' |H|^2 in order. [any] */
double cascadePowerGain (std::span<const DampingShelf> sections, double cosW);

/** baseDb minus the cascade's power gain in dB at angular frequency with the given cosine. [any] */
double cascadeAttenuationDb (std::span<const DampingShelf> sections, double baseDb, double cosW);

/** The realised sections of a fit, the low shelf first; returns their count. [any] */
int lineFitSections (const LineFit& fit, double fs, std::array<DampingShelf, 4>& out);

/** The fitted attenuation of a line in dB per pass at frequency hz. [any] */
double lineFitDb (const LineFit& fit, double hz, double fs);

/** Levenberg-Marquardt refinement of a parameter vector (low pair, then high pairs) for the
    residuals of one line; returns the accepted steps, writes the final cost. Exposed for tests. [any] */
struct LineFitProblem
{
    double fs = 48000.0;
    double baseDb = 0.0;
    std::array<double, kFitPointCount> targetDb {};
    std::array<double, kFitPointCount> cosW {};
    std::array<bool, kFitPointCount> used {}; // false above Nyquist, where the point would alias
    int bisectionPoint = 19;                   // 8 kHz, or the highest used point below it
};
LineFitProblem makeLineFitProblem (double fs, double delaySamples,
                                   const std::array<double, kFitPointCount>& targetS, double maxDecayS);
int refineLineFit (const LineFitProblem& problem, std::span<double> x, int maxSteps, double& costOut);

/** The cut (g) of the last shelf of x that makes the residual at 8 kHz (or the highest used point
    below it) change sign, by 60 halvings of [0, sqrt (160)]. Exposed for tests. [any] */
double bisectLastCut (const LineFitProblem& problem, std::span<const double> x);

/** Fits one line of delaySamples at fs to the decays targetS (at the 24 fit frequencies, seconds),
    with baseDb from the longest octave-band decay maxDecayS. The fit with K high shelves starts
    from the fit with K - 1; each K's winner is kept, so asking for 1, 2, then 3 shelves costs no
    more than asking for 3. Deterministic. One thread at a time per object. [worker] */
class LineFitter
{
public:
    LineFitter (double fs, double delaySamples, const std::array<double, kFitPointCount>& targetS, double maxDecayS);

    LineFit fit (int highShelfCount);

    // The search of one K in three steps, so that its starts can be refined side by side: the
    // starts (in search order), each start refined on its own, then the refined starts taken in
    // search order. fit (k) gives the same as these steps.

    /** Whether the search with k high shelves has its winner. [any] */
    bool fitted (int k) const;

    /** The starts of the search with k shelves, clamped into the bounds, each only once (a start
        that clamps to the bits of an earlier one refines to the same result and never wins).
        Needs the winner of k - 1. [worker] */
    std::vector<std::vector<double>> starts (int k) const;

    struct Refined
    {
        std::vector<double> x;
        double cost = 0.0;
        int steps = 0;
    };

    /** One start refined. Pure: any number of threads at once. [worker] */
    Refined refine (std::vector<double> start) const;

    /** Takes the refined starts of k in search order: the first with the lowest cost wins. */
    void choose (int k, std::span<Refined> refined);

private:
    struct Winner
    {
        std::vector<double> x;
        double cost = 0.0;
        int steps = 0;
        bool valid = false;
    };

    const Winner& winner (int k);
    std::vector<double> withBisectedCut (std::vector<double> x) const;

    LineFitProblem problem;
    std::vector<double> candidatesHz;
    std::array<Winner, 3> winners;
};

/** LineFitter (fs, delaySamples, targetS, maxDecayS).fit (highShelfCount), K within 1..3. [worker] */
LineFit fitLine (double fs, double delaySamples, const std::array<double, kFitPointCount>& targetS,
                 double maxDecayS, int highShelfCount);

/** Solves m x = rhs in place (n x n, row-major) by Gauss-Jordan elimination with partial pivoting;
    false when a pivot is below 1e-300 in magnitude. [any] */
bool solveGaussJordan (std::span<double> m, std::span<double> rhs, int n);
} // namespace qv::rvb::room::design::att
