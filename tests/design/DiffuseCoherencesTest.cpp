/*
 * Checks that the batched diffuseCoherences returns one value per requested frequency, each within
 * 1e-12 of diffuseCoherence evaluated at that frequency alone. The four capsule layouts run from a
 * single capsule to coincident figure eights. All of them use one frequency list that mixes octave
 * chains, a repeated 125 Hz entry and 0 Hz.
 */
#include "design/NumericRoutines.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

namespace
{
// Omni and dipole weights always sum to 1: omni 1.0 is a pure omni, 0.5 a cardioid and 0.0 a
// figure eight, as the case names below use them.
sb::Capsule capsule (Vec3 position, Vec3 axis, double omni)
{
    sb::Capsule c;
    c.position = position;
    c.axis = axis;
    c.omni = omni;
    c.dipole = 1.0 - omni;
    return c;
}

TEST (DiffuseCoherences, EqualTheSingleFrequencyCoherenceForEveryPair)
{
    struct Case
    {
        std::string name;
        std::vector<sb::Capsule> capsules;
    };
    const Case cases[] {
        { "one capsule", { capsule ({ 0, 0, 0 }, { 0, -1, 0 }, 1.0) } },
        { "spaced omnis", { capsule ({ 0, 0, 0 }, { 0, -1, 0 }, 1.0), capsule ({ 0.17, 0, 0 }, { 0, -1, 0 }, 1.0) } },
        { "spaced cardioids apart", { capsule ({ 0, 0, 0 }, { -0.7071, -0.7071, 0 }, 0.5),
                                      capsule ({ 0.3, 0.05, 0.02 }, { 0.7071, -0.7071, 0 }, 0.5) } },
        { "coincident figure eights", { capsule ({ 0, 0, 0 }, { -0.7071, -0.7071, 0 }, 0.0),
                                        capsule ({ 0, 0, 0 }, { 0.7071, -0.7071, 0 }, 0.0) } },
    };
    // Octave chains (125 .. 16000 Hz, 88 .. 704 Hz), a repeated frequency, and lone ones.
    const std::vector<double> freqs { 88.0,   125.0,  707.1,   3000.0, 11000.0, 250.0, 500.0, 1000.0, 2000.0,
                                      4000.0, 8000.0, 16000.0, 176.0,  352.0,   704.0, 125.0, 0.0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto all = diffuseCoherences (c.capsules, freqs);
        // Fatal, so the per-index loop never reads past the end of a short result.
        ASSERT_EQ (all.size(), freqs.size());
        for (std::size_t i = 0; i < freqs.size(); ++i)
            EXPECT_NEAR (all[i], diffuseCoherence (c.capsules, freqs[i]), 1e-12) << freqs[i];
    }
}
} // namespace
