#pragma once

#include "ui/room/textures/SurfaceTexture.h"

// The nine procedural surface textures: a floor and a wall texture for each surface look (timber,
// plaster, masonry, treated) and the fabric of the acoustic panels. Each getter builds its texture on
// the first call (thread-safe one-time initialisation: a concurrent first call waits for the build)
// and returns the same read-only object until the module unloads. A build takes a sizeable fraction
// of a second, so call the getters from a background thread before the first paint needs them;
// the built textures may be read from any thread.
namespace qv::room::ui
{
const SurfaceTexture& timberFloorTexture();
const SurfaceTexture& timberWallTexture();
const SurfaceTexture& plasterFloorTexture();
const SurfaceTexture& plasterWallTexture();
const SurfaceTexture& masonryFloorTexture();
const SurfaceTexture& masonryWallTexture();
const SurfaceTexture& treatedFloorTexture();
const SurfaceTexture& treatedWallTexture();
const SurfaceTexture& panelFabricTexture();
} // namespace qv::room::ui
