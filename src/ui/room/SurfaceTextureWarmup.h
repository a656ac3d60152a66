#pragma once

#include "ui/room/SurfaceLook.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

// The surface textures take a few hundred milliseconds of one core to build, too long for a paint:
// they are built on a background thread when a room view opens, and the view paints plain faces
// until a look's textures are ready. Readiness is process-wide (the textures are built once per
// process); a look is ready when its floor, its walls and the panel fabric are built.
namespace qv::room::ui
{
// True once the texture of this getter has been built in this process. [any]
bool isSurfaceTextureBuilt (TextureGetter) noexcept;
// The look's floor and wall textures and the panel fabric are built. [any]
bool surfaceTexturesReady (int surface) noexcept;
// Builds the look's textures (and the fabric) on the calling thread; waits for one that another
// thread is building. [any]
void prepareSurfaceTextures (int surface);
// Builds all nine. [any]
void prepareAllSurfaceTextures();

// A background thread that builds the textures still missing, the given look's first, and calls
// `onProgress` on the message thread after it finished any. The destructor stops it after the
// texture in progress (the build of one texture cannot be interrupted: at most about 0.15 s) and
// joins it, so no thread outlives its owner or the module. [message]
class SurfaceTextureWarmup final : private juce::AsyncUpdater
{
public:
    SurfaceTextureWarmup (int firstSurface, std::function<void()> onProgress);
    ~SurfaceTextureWarmup() override;

    // True while the thread still runs (for tests).
    bool isRunning() const noexcept { return ! finished.load(); }

private:
    void handleAsyncUpdate() override;
    void run (int firstSurface);

    std::function<void()> onProgress;
    std::atomic<bool> stopping { false }, finished { false };
    std::thread worker; // last: it starts after everything it uses exists

    JUCE_DECLARE_NON_COPYABLE (SurfaceTextureWarmup)
};
} // namespace qv::room::ui
