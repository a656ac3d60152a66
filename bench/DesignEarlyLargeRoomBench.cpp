// designEarly for a large room with a long decay at 48 kHz (the default room's is in EarlyBench,
// designRoom's cold and warm runs in the design benchmark).
#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "design/RoomDesignRT.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
namespace cp = qv::rvb::room::design::cp;
namespace a1 = qv::rvb::room::design::a1;

void designEarlyLargeLongRoom (benchmark::State& state)
{
    a1::Params p;
    p.widthM = 20.0;
    p.depthM = 25.0;
    p.heightM = 10.0;
    p.decayS = 8.0;
    p.surface = "masonry";
    const auto c = cp::makeCaseDef (p, 1.0);
    auto design = std::make_unique<qv::rvb::room::EarlyDesignRT>();
    for (auto _ : state)
    {
        std::string message;
        *design = {};
        if (! qv::rvb::room::designEarly (c, 48000.0, {}, *design, &message))
        {
            state.SkipWithError (message.c_str());
            break;
        }
        benchmark::DoNotOptimize (design->valid);
    }
}
BENCHMARK (designEarlyLargeLongRoom)->Unit (benchmark::kMillisecond);
} // namespace
