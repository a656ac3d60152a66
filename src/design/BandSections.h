#pragma once

#include <complex>
#include <vector>

// Second-order section cascades of the solver: their power response and their filtering. Pure
// functions, any thread.

namespace qv::rvb::room::design::cp
{
/** One second-order section with a0 normalised to 1. */
struct BandSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
using BandSections = std::vector<BandSection>;

/** |H(f)|^2 of a section cascade at rate fs; NaN when a denominator is not finite; 1 for an empty
    list. [any] */
double sectionCascadePower (const BandSections& sections, double f, double fs);

/** The same power with z^-1 and z^-2 given, for callers that evaluate many cascades at fixed
    frequencies. [any] */
double sectionCascadePowerAt (const BandSections& sections, std::complex<double> z1, std::complex<double> z2);

/** x filtered by the sections in series (transposed direct form II, zero initial state). [any] */
std::vector<double> filterSections (const BandSections& sections, const std::vector<double>& x);

} // namespace qv::rvb::room::design::cp
