// NaN and infinite input through the whole engine (real early field and direct path, a sounding
// late part with a bridge, the wet equaliser, the output stage): once the input is finite again,
// the output is finite again within the tail length, and it is not left silent.

#include "engine/RoomEngineHost.h"

#include "EarlyDesignHooks.h"
#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;

DesignHooks soundingHooks()
{
    auto hooks = earlyDesignHooks();
    auto early = hooks.full;
    hooks.full = [early] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        if (! early (r, fs, out))
            return false;
        out.late = *makeLateDesign (fs, 1.2, 1.0, true);
        return true;
    };
    return hooks;
}

struct Poison
{
    const char* name;
    float value;
};

TEST (NonFiniteRecovery, OutputIsFiniteAndSoundingAgainWithinTheTail)
{
    constexpr int block = 256;
    for (const double rate : { 44100.0, 96000.0 })
        for (const Poison poison : { Poison { "NaN", std::numeric_limits<float>::quiet_NaN() },
                                     Poison { "+inf", std::numeric_limits<float>::infinity() },
                                     Poison { "-inf", -std::numeric_limits<float>::infinity() },
                                     Poison { "huge", 3.0e38f } })
        {
            SCOPED_TRACE (testing::Message() << poison.name << " at " << rate << " Hz");
            RoomEngineHost engine (soundingHooks());
            EngineParams p;
            p.directOff = false;
            p.directDb = -6.0;
            p.mixPct = 100.0;
            ASSERT_TRUE (engine.prepare (rate, p, PostEqParams {}, true));
            const double tailS = engine.tailSeconds();
            ASSERT_GT (tailS, 0.0);

            const auto before = (std::size_t) (0.3 * rate);
            const auto after = (std::size_t) ((tailS + 0.5) * rate);
            auto left = noise (before + block + after, 1), right = noise (before + block + after, 2);
            for (std::size_t i = before; i < before + block; ++i)
                left[i] = right[i] = poison.value;

            std::vector<float> outL (left.size()), outR (left.size());
            for (std::size_t offset = 0; offset < left.size(); offset += block)
            {
                const int n = (int) std::min<std::size_t> (block, left.size() - offset);
                engine.process (left.data() + offset, right.data() + offset, outL.data() + offset, outR.data() + offset,
                                n, p, PostEqParams {});
            }

            // Past the tail length after the poisoned block: finite, and the room still sounds.
            const auto from = before + block + (std::size_t) (tailS * rate);
            double energy = 0.0;
            for (std::size_t i = from; i < left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (outL[i]) && std::isfinite (outR[i]))
                    << "sample " << i - before - block << " after the poisoned block, tail " << tailS << " s";
                energy += (double) outL[i] * outL[i] + (double) outR[i] * outR[i];
            }
            EXPECT_GT (energy / (double) (left.size() - from), 1e-4);
        }
}
} // namespace
