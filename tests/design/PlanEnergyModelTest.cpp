#include "design/PlanEnergyModel.h"

#include "design/CaseModel.h"
#include "design/DesignPlan.h"
#include "design/S1Cache.h"
#include "design/SceneModel.h"
#include "RoomSizes.h"
#include "SamePlan.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

namespace
{
enum class Kept
{
    all,  // every convolution found in the cache
    none, // a new network or rate: every one made again
    any   // the same network may serve another room
};

S1Plan plan (const CaseDef& c, double fs, S1Cache* cache)
{
    return planForCase (sb::buildSceneT (c), c, fs, kCaseModel, cache, nullptr);
}
} // namespace

// A design cache keeps the energy model's decay templates and tap convolutions for the next
// design: a move of the listener reuses every one of them, any other change makes new ones, and
// either way the plan is the one a design without a cache makes.
TEST (PlanEnergyModel, KeptPiecesGiveThePlanOfAFreshDesign)
{
    const test::RoomSize room { 4.0, 5.0, 2.5, 0.6 };
    const CaseDef base = room.caseDef();
    struct Change
    {
        const char* what;
        std::function<void (CaseDef&)> apply;
        double fs;
        Kept kept;
    };
    const Change changes[] {
        { "listener moved", [] (CaseDef& c) { c.params.listenerX = 0.62; c.params.listenerY = 0.4; }, 48000.0, Kept::all },
        { "source moved", [] (CaseDef& c) { c.params.sourceX = 0.3; }, 48000.0, Kept::any },
        { "wider source", [] (CaseDef& c) { c.params.sourceWidthM = 3.0; }, 48000.0, Kept::any }, // other tap gains
        { "other microphones", [] (CaseDef& c) { c.params.mic = "coincident"; }, 48000.0, Kept::none },
        { "wider room", [] (CaseDef& c) { c.params.widthM = 5.5; }, 48000.0, Kept::any },
        { "other surface", [] (CaseDef& c) { c.params.surface = "treated"; }, 48000.0, Kept::any },
        { "longer decay", [] (CaseDef& c) { c.params.decayS = 0.9; }, 48000.0, Kept::none },
        { "other rate", [] (CaseDef&) {}, 44100.0, Kept::none },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        S1Cache cache;
        plan (base, 48000.0, &cache);
        const auto before = planTimeStoreStats (cache);
        EXPECT_EQ (before.hits, 0u);
        EXPECT_EQ (before.convolutions, before.misses);
        EXPECT_GT (before.misses, 0u);

        CaseDef moved = base;
        change.apply (moved);
        const S1Plan warm = plan (moved, change.fs, &cache);
        const S1Plan fresh = plan (moved, change.fs, nullptr);
        test::expectSamePlan (warm, fresh);

        const auto after = planTimeStoreStats (cache);
        if (change.kept == Kept::all)
        {
            EXPECT_EQ (after.misses, before.misses);
            EXPECT_EQ (after.hits, before.convolutions);
        }
        if (change.kept == Kept::none)
        {
            EXPECT_EQ (after.hits, 0u);
            EXPECT_EQ (after.misses, 2 * before.misses);
        }
    }
}

// Designs of many rooms keep the pieces of the last two networks only.
TEST (PlanEnergyModel, KeptPiecesStayBounded)
{
    S1Cache cache;
    for (const double decay : { 0.3, 0.4, 0.5, 0.6 })
        for (const double fs : { 48000.0, 96000.0 })
            plan (test::RoomSize { 4.0, 5.0, 2.5, decay }.caseDef(), fs, &cache);
    const auto stats = planTimeStoreStats (cache);
    EXPECT_EQ (stats.models, 2u);
    EXPECT_LE (stats.convolutions, 2u * (std::size_t) kPlanMaxTaps * (std::size_t) kAnalysisBands);
    cache.clear();
    EXPECT_EQ (planTimeStoreStats (cache).models, 0u);
}
