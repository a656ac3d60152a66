/*
 * Builds the nine surface textures through their getter functions and records, per getter, an
 * atomic flag that the texture exists. `build` calls a getter and then sets its flag with release
 * order, and the readiness queries read the flags with acquire order. `prepareSurfaceTextures`
 * works on the calling thread and stops once the look's three textures are built.
 * `SurfaceTextureWarmup` walks the same build order on its own thread and posts a progress update
 * after each texture it builds. Its destructor stops the loop between textures, joins the thread
 * and then cancels any update still queued.
 */
#include "ui/room/SurfaceTextureWarmup.h"

#include "ui/room/textures/SurfaceTextures.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qv::room::ui
{
namespace
{
constexpr std::array<TextureGetter, 9> kGetters { timberFloorTexture,  timberWallTexture,  plasterFloorTexture,
                                                  plasterWallTexture,  masonryFloorTexture, masonryWallTexture,
                                                  treatedFloorTexture, treatedWallTexture,  panelFabricTexture };

// One flag per entry of kGetters, at the same index; a flag turns true only after its getter has
// returned.
std::array<std::atomic<bool>, 9> builtFlags {};

int indexOf (TextureGetter getter) noexcept
{
    const auto it = std::find (kGetters.begin(), kGetters.end(), getter);
    // A getter missing from the table gives -1: `build` still calls it but records nothing, and
    // `isSurfaceTextureBuilt` reports false for it.
    return it == kGetters.end() ? -1 : (int) (it - kGetters.begin());
}

// Builds (or waits for) one texture and publishes that it exists.
void build (TextureGetter getter)
{
    const int i = indexOf (getter);
    if (i >= 0 && builtFlags[(size_t) i].load (std::memory_order_acquire))
        return;
    getter();
    // The release store pairs with the acquire loads, so a thread that reads true also sees what
    // the getter wrote.
    if (i >= 0)
        builtFlags[(size_t) i].store (true, std::memory_order_release);
}

// The look's floor, walls and the fabric, then every other look's.
std::vector<TextureGetter> buildOrder (int firstSurface)
{
    const auto& first = surfaceLookFor (firstSurface);
    // The look's three come first; the loop appends the rest in table order and skips those
    // already listed, so nothing is built twice in one pass.
    std::vector<TextureGetter> order { first.floorTexture, first.wallTexture, panelFabricTexture };
    for (const auto getter : kGetters)
        if (std::find (order.begin(), order.end(), getter) == order.end())
            order.push_back (getter);
    return order;
}
} // namespace

bool isSurfaceTextureBuilt (TextureGetter getter) noexcept
{
    const int i = indexOf (getter);
    return i >= 0 && builtFlags[(size_t) i].load (std::memory_order_acquire);
}

bool surfaceTexturesReady (int surface) noexcept
{
    const auto& look = surfaceLookFor (surface);
    return isSurfaceTextureBuilt (look.floorTexture) && isSurfaceTextureBuilt (look.wallTexture)
           && isSurfaceTextureBuilt (panelFabricTexture);
}

void prepareSurfaceTextures (int surface)
{
    for (const auto getter : buildOrder (surface))
    {
        build (getter);
        // Returns as soon as the look can paint and leaves the other looks to the warmup thread.
        if (surfaceTexturesReady (surface))
            return;
    }
}

void prepareAllSurfaceTextures()
{
    for (const auto getter : kGetters)
        build (getter);
}

SurfaceTextureWarmup::SurfaceTextureWarmup (int firstSurface, std::function<void()> progress)
    : onProgress (std::move (progress))
{
    const bool allBuilt = std::all_of (kGetters.begin(), kGetters.end(), isSurfaceTextureBuilt);
    if (allBuilt)
        finished = true;
    else
        worker = std::thread ([this, firstSurface] { run (firstSurface); });
}

SurfaceTextureWarmup::~SurfaceTextureWarmup()
{
    stopping = true;
    if (worker.joinable())
        worker.join();
    // Cancelled only after the join, so the worker cannot queue a new update after the cancel and
    // leave a callback for a destroyed object.
    cancelPendingUpdate();
}

void SurfaceTextureWarmup::run (int firstSurface)
{
    for (const auto getter : buildOrder (firstSurface))
    {
        if (stopping.load())
            break;
        // Skips textures built meanwhile on another thread, so no progress is posted for them.
        if (isSurfaceTextureBuilt (getter))
            continue;
        build (getter);
        // AsyncUpdater merges several triggers into one message-thread callback, so onProgress may
        // run once for several textures.
        triggerAsyncUpdate();
    }
    // Also set when the loop stopped early.
    finished = true;
}

void SurfaceTextureWarmup::handleAsyncUpdate()
{
    if (onProgress)
        onProgress();
}
} // namespace qv::room::ui
