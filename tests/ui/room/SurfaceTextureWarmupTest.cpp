// The background build of the surface textures: it builds the missing textures, the chosen look's
// first, tells the message thread, and stops and joins when its owner goes, with nothing delivered
// afterwards.

#include "support/UiTestSupport.h"

#include "ui/room/SurfaceTextureWarmup.h"
#include "ui/room/textures/SurfaceTextures.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::room::ui;

// The limits below only catch a build that never ends: a loaded machine may take many times the
// half second an idle one needs.
void pumpWhile (const std::function<bool()>& condition, int maxMs)
{
    for (int waited = 0; waited < maxMs && condition(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

TEST (SurfaceTextureWarmup, BuildsEveryTextureAndReportsOnTheMessageThread)
{
    int reports = 0;
    bool offThread = false, masonryFirst = false;
    {
        SurfaceTextureWarmup warmup (2, [&] {
            offThread = offThread || ! juce::MessageManager::getInstance()->isThisTheMessageThread();
            // The chosen look comes first.
            if (reports++ == 0)
                masonryFirst = isSurfaceTextureBuilt (masonryFloorTexture);
        });
        pumpWhile ([&] { return warmup.isRunning(); }, 300000);
        EXPECT_FALSE (warmup.isRunning());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE (surfaceTexturesReady (s)) << s;
    EXPECT_TRUE (isSurfaceTextureBuilt (panelFabricTexture));
    EXPECT_FALSE (isSurfaceTextureBuilt (nullptr));
    EXPECT_GE (reports, 1);
    EXPECT_TRUE (masonryFirst);
    EXPECT_FALSE (offThread);

    // With everything built a new one starts no thread.
    SurfaceTextureWarmup idle (0, [] {});
    EXPECT_FALSE (idle.isRunning());
}

TEST (SurfaceTextureWarmup, ClosingWhileItBuildsJoinsItAndDeliversNothingLater)
{
    int reports = 0;
    for (int round = 0; round < 3; ++round)
    {
        SurfaceTextureWarmup warmup (round, [&reports] { ++reports; });
    } // joined here, after at most the texture in progress
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (reports, 0);

    // What the stopped builds left half done is finished by the next one.
    SurfaceTextureWarmup again (3, [] {});
    pumpWhile ([&] { return again.isRunning(); }, 300000);
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE (surfaceTexturesReady (s)) << s;
}

TEST (SurfaceTextureWarmup, PreparingALookBuildsOnlyItsTexturesAndTheFabric)
{
    if (isSurfaceTextureBuilt (plasterFloorTexture) || isSurfaceTextureBuilt (treatedWallTexture))
        GTEST_SKIP() << "built earlier in this process";
    prepareSurfaceTextures (1);
    EXPECT_TRUE (surfaceTexturesReady (1));
    EXPECT_FALSE (isSurfaceTextureBuilt (treatedWallTexture));
    prepareAllSurfaceTextures();
    EXPECT_TRUE (surfaceTexturesReady (3));
}
} // namespace
