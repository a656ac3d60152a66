/*
 * Tests for RoomRenderer covering the control interval it picks for each rate, how render splits a
 * call into chunks, when staged designs take effect, and which designs staging and installNow
 * refuse. Most tests use the fixture. It prepares a renderer, installs a first design with request
 * 1, generation 3 and early hash 100, and only then attaches the recording hook, so the hook logs
 * only chunks from the test's own renders. Each render advances sampleCounter, and a staged design
 * takes effect only when a chunk begins on a control boundary.
 */
#include "engine/RoomRenderer.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;

struct Fixture
{
    explicit Fixture (double rate = 48000.0)
    {
        renderer = std::make_unique<RoomRenderer>();
        // prepare comes before installNow, since installNow checks a design against the prepared
        // rate and capacity.
        renderer->prepare (rate, RendererCapacity {});
        auto first = makeDesign (rate, 0.5f, 100);
        first->requestId = 1;
        first->generation = 3;
        EXPECT_TRUE (renderer->installNow (*first));
        renderer->setHook (&hook);
    }

    void render (int n)
    {
        // Input and output share the same buffers, so each render runs in place over a constant
        // 0.1.
        std::vector<float> l (static_cast<std::size_t> (n), 0.1f), r = l;
        renderer->render (l.data(), r.data(), l.data(), r.data(), n);
    }

    // Builds a design at the renderer's own rate with a different early gain and the given hash.
    // The generation defaults to the fixture's 3, so only a test that passes another generation
    // makes a stale design.
    std::unique_ptr<rvb::room::RoomDesignRT> design (std::int64_t requestId, std::uint64_t hash, std::int32_t generation = 3)
    {
        auto d = makeDesign (renderer->sampleRate(), 0.25f, hash);
        d->requestId = requestId;
        d->generation = generation;
        return d;
    }

    std::unique_ptr<RoomRenderer> renderer;
    RecordingHook hook;
};

TEST (RoomRenderer, ControlIntervalFollowsTheRate)
{
    // The interval doubles with each doubling of the rate band: 32 up to 48 kHz, 64 up to 96 kHz
    // and 128 up to 192 kHz.
    const std::pair<double, int> rows[] { { 22050.0, 32 }, { 44100.0, 32 }, { 48000.0, 32 }, { 88200.0, 64 },
                                          { 96000.0, 64 }, { 176400.0, 128 }, { 192000.0, 128 } };
    for (const auto& [rate, interval] : rows)
    {
        SCOPED_TRACE (rate);
        RoomRenderer r;
        r.prepare (rate, RendererCapacity {});
        EXPECT_EQ (r.controlInterval(), interval);
        EXPECT_EQ (128 % r.controlInterval(), 0);
    }
}

TEST (RoomRenderer, ChunksNeverCrossThe128SampleGrid)
{
    Fixture f;
    f.render (100);
    f.hook.chunks.clear();
    f.render (1000);
    // The counter stands at 100, so the first chunk stops at 128 (28 samples). Seven full chunks
    // then reach 1024, and the last 76 samples end at 1100.
    EXPECT_EQ (f.hook.chunks, (std::vector<int> { 28, 128, 128, 128, 128, 128, 128, 128, 76 }));
    EXPECT_EQ (f.renderer->sampleCounter(), 1100);

    f.hook.chunks.clear();
    for (int i = 0; i < 5; ++i)
        f.render (1);
    // Tiny renders still produce one chunk each; chunks are never merged across calls.
    EXPECT_EQ (f.hook.chunks, (std::vector<int> (5, 1)));
}

TEST (RoomRenderer, AStagedDesignInstallsAtTheNextControlBoundary)
{
    Fixture f;
    f.render (40);
    ASSERT_TRUE (f.renderer->stageFullDesign (*f.design (2, 200)));
    f.hook.chunks.clear();
    f.render (24); // 40 .. 64: the chunk is cut at the boundary, nothing installed yet
    EXPECT_EQ (f.renderer->installedRequestId(), 1u);
    // Rendering from 64 installs at once, because 64 is a control boundary.
    f.render (100);
    EXPECT_EQ (f.renderer->installedRequestId(), 2u);
    EXPECT_EQ (f.renderer->installedEarlyHash(), 200u);
    EXPECT_EQ (f.renderer->lateRenderer().installCount(), 1);
    // The 24 samples come from the earlier call; this call runs 64 to 128 and then 128 to 164.
    EXPECT_EQ (f.hook.chunks, (std::vector<int> { 24, 64, 36 }));

    // Within one call: staged at 40 again, the chunk from 40 ends at 64 and the rest runs to 128.
    Fixture g;
    g.render (40);
    ASSERT_TRUE (g.renderer->stageFullDesign (*g.design (2, 200)));
    g.hook.chunks.clear();
    // An 88-sample render starting at 40 ends exactly on 128 and crosses the boundary at 64, where
    // the install happens within the same call.
    g.render (88);
    EXPECT_EQ (g.hook.chunks, (std::vector<int> { 24, 64 }));
    EXPECT_EQ (g.renderer->installedRequestId(), 2u);
}

TEST (RoomRenderer, StagingRefusesWrongGenerationRateOrInvalidDesigns)
{
    Fixture f;
    // The three designs differ only in generation (2 against the installed 3), rate, and the valid
    // flag.
    auto old = f.design (5, 300, 2);
    auto otherRate = f.design (5, 300);
    otherRate->fs = 44100.0;
    auto invalid = f.design (5, 300);
    invalid->valid = false;
    for (const auto* d : { old.get(), otherRate.get(), invalid.get() })
    {
        EXPECT_FALSE (f.renderer->stageFullDesign (*d));
        EXPECT_FALSE (f.renderer->stageEarlyDesign (*makeEarlyDesign (*d)));
    }
    f.render (256);
    EXPECT_EQ (f.renderer->installedRequestId(), 1u);
    EXPECT_EQ (f.renderer->installedEarlyHash(), 100u);
    // A late-install count of 0 shows that no refused design reached the late renderer.
    EXPECT_EQ (f.renderer->lateRenderer().installCount(), 0);
}

TEST (RoomRenderer, EarlyAndFullResultsNeverStepBackInTime)
{
    struct Step
    {
        const char* name;
        std::int64_t fullId; // 0: none staged
        std::uint64_t fullHash;
        std::int64_t earlyId; // 0: none staged
        std::uint64_t earlyHash;
        bool earlyStagedLast;
        std::uint64_t expectedId, expectedHash;
        int expectedLateInstalls;
    };
    // Rows run in order on one renderer, so each row starts from what the previous row left
    // installed. The installed id only moves forward: the older early 3 is ignored after 4. The
    // full design 7 still installs its late part but keeps the early field of 8. The late install
    // count moves independently of the early hash.
    const Step rows[] {
        { "newer full", 4, 400, 0, 0, false, 4, 400, 1 },
        { "older early after a newer full", 0, 0, 3, 300, false, 4, 400, 0 },
        { "same request, early staged later", 5, 500, 5, 555, true, 5, 555, 1 },
        { "same request, full staged later", 6, 600, 6, 666, false, 6, 600, 1 },
        { "early newer than full", 7, 700, 8, 800, false, 8, 800, 1 },
        { "full older than the playing early", 7, 777, 0, 0, false, 8, 800, 1 },
        { "same hash changes nothing but the id", 9, 800, 0, 0, false, 9, 800, 1 },
    };
    Fixture f;
    f.render (32);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const int lateBefore = f.renderer->lateRenderer().installCount();
        auto full = f.design (row.fullId, row.fullHash);
        auto early = makeEarlyDesign (*f.design (row.earlyId, row.earlyHash));
        // earlyStagedLast picks whether the early design is staged before or after the full one
        // for the same request.
        if (row.earlyId != 0 && ! row.earlyStagedLast)
            f.renderer->stageEarlyDesign (*early);
        if (row.fullId != 0)
            f.renderer->stageFullDesign (*full);
        if (row.earlyId != 0 && row.earlyStagedLast)
            f.renderer->stageEarlyDesign (*early);
        // Each render starts on a 32-sample boundary, so whatever was staged installs at the start
        // of that render.
        f.render (32);
        EXPECT_EQ (f.renderer->installedRequestId(), row.expectedId);
        EXPECT_EQ (f.renderer->installedEarlyHash(), row.expectedHash);
        EXPECT_EQ (f.renderer->lateRenderer().installCount() - lateBefore, row.expectedLateInstalls);
    }
}

TEST (RoomRenderer, InstallNowRefusesADesignThatDoesNotFit)
{
    RoomRenderer r;
    r.prepare (48000.0, RendererCapacity {});
    struct Row
    {
        const char* name;
        void (*spoil) (rvb::room::RoomDesignRT&);
    };
    const Row rows[] {
        { "other rate", [] (rvb::room::RoomDesignRT& d) { d.fs = 44100.0; } },
        { "history too long", [] (rvb::room::RoomDesignRT& d) { d.early.historySeconds = 2.0; } },
        { "allpass of 0", [] (rvb::room::RoomDesignRT& d) { d.early.decorrelationDelay[1][2] = 0; } },
        { "lane capsule 2", [] (rvb::room::RoomDesignRT& d) { d.early.laneCount = 1; d.early.lanes[0].capsule = 2; } },
        { "negative lane count", [] (rvb::room::RoomDesignRT& d) { d.early.laneCount = -1; } },
        { "nine direct taps", [] (rvb::room::RoomDesignRT& d) { d.direct.tapCount = 9; } },
        { "direct delay 0.5", [] (rvb::room::RoomDesignRT& d) { d.direct.taps[1].delay = 0.5; } },
        { "direct delay beyond capacity", [] (rvb::room::RoomDesignRT& d) { d.direct.taps[0].delay = 20000.0; } },
        { "direct end 2", [] (rvb::room::RoomDesignRT& d) { d.direct.taps[0].end = 2; } },
    };
    // The unspoiled design installs, so each refusal below comes from the single field its row
    // changes.
    EXPECT_TRUE (r.installNow (*makeDesign (48000.0, 1.0f, 1)));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto d = makeDesign (48000.0, 1.0f, 1);
        row.spoil (*d);
        EXPECT_FALSE (r.installNow (*d));
    }
}
} // namespace
