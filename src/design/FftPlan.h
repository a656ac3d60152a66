#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The solver's radix-2 transform with its precomputed twiddles. Design threads; a plan is immutable
// once made and may be shared.

namespace qv::rvb::room::design::cp
{
/** stages[s] holds the twiddles exp(-2 pi i k / len) of the stage of length len = 2^(s + 1), for
    k < len / 2, in the order the butterflies read them. A stage's values do not depend on the
    transform's size, so plans of every size share one table per stage. */
struct FftPlan
{
    std::size_t n = 0;
    std::vector<std::shared_ptr<const std::vector<std::complex<double>>>> stages;
    std::vector<std::uint32_t> reversed; // bit-reversed index of each position
};

/** Smallest power of two >= n (1 for n <= 1). [any] */
std::size_t nextPowerOfTwo (std::size_t n);

/** Plan of a power-of-two size n. [any] */
FftPlan makeFftPlan (std::size_t n);

/** In-place decimation-in-time transform of plan.n values (bit-reversed input order, radix-2
    butterflies); the inverse divides by n. data.size() must equal plan.n. [any] */
void fftWith (std::vector<std::complex<double>>& data, bool inverse, const FftPlan& plan);

/** fftWith of values already in bit-reversed order: entry i holds input plan.reversed[i]. With
    mostlyZero the first stages skip the blocks of zeros of a sparse input (same results). [any] */
void fftOfReordered (std::vector<std::complex<double>>& data, bool inverse, const FftPlan& plan, bool mostlyZero = false);

/** fftWith a plan made for data.size() (callers that transform one size many times keep a plan).
    Throws std::invalid_argument for a size that is not a power of two. [any] */
void fft (std::vector<std::complex<double>>& data, bool inverse);
} // namespace qv::rvb::room::design::cp
