#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace qv::test
{
// The tests' one source of reproducible random values: a Mersenne Twister from a fixed seed, so a
// failing case fails again the same way. Draws are the standard distributions' own, in order.
class SeededRandom
{
public:
    explicit SeededRandom (std::uint32_t seed) : engine (seed) {}

    // A value in lo..hi.
    float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (engine); }
    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (engine); }
    // An integer in lo..hi, both included.
    int integer (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (engine); }
    // Gaussian values; the pair that one draw of the standard form makes is used up before the next.
    double normal (double mean, double sigma) { return normalDouble (engine, std::normal_distribution<double>::param_type (mean, sigma)); }
    float normal (float mean, float sigma) { return normalFloat (engine, std::normal_distribution<float>::param_type (mean, sigma)); }

    // n values of white noise in -amplitude..amplitude.
    std::vector<float> noise (std::size_t n, float amplitude = 0.5f)
    {
        std::vector<float> v (n);
        for (auto& x : v)
            x = uniform (-amplitude, amplitude);
        return v;
    }

    // The engine itself, for the standard algorithms that take one (std::shuffle and the like).
    std::mt19937& generator() noexcept { return engine; }

private:
    std::mt19937 engine;
    std::normal_distribution<double> normalDouble;
    std::normal_distribution<float> normalFloat;
};

// n values of white noise in -amplitude..amplitude from `seed`.
inline std::vector<float> uniformNoise (std::size_t n, std::uint32_t seed, float amplitude = 0.5f)
{
    return SeededRandom (seed).noise (n, amplitude);
}
} // namespace qv::test
