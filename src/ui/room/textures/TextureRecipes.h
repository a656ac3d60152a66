#pragma once

#include "ui/room/textures/SurfaceTexture.h"

// The pixel formulas of the nine surface textures. Each make… function computes a texture afresh
// (seconds of work in all; benchmarks and tests call them directly); the painting code uses the
// built-once getters of SurfaceTextures.h instead. Pure and safe on any thread.
namespace qv::room::ui
{
struct TextureColour
{
    float red, green, blue;
};

inline TextureColour operator* (TextureColour c, float k) noexcept { return { c.red * k, c.green * k, c.blue * k }; }

SurfaceTexture makeTimberFloorTexture();
SurfaceTexture makeTimberWallTexture();
SurfaceTexture makePlasterFloorTexture();
SurfaceTexture makePlasterWallTexture();
SurfaceTexture makeMasonryFloorTexture();
SurfaceTexture makeMasonryWallTexture();
SurfaceTexture makeTreatedFloorTexture();
SurfaceTexture makeTreatedWallTexture();
SurfaceTexture makePanelFabricTexture();

// A 2.4 m square wall finish of one colour with broad (a1) and fine (a2) mottling.
SurfaceTexture makeMottledTexture (TextureColour colour, int seed, float broadAmount, float fineAmount);

// The joint layouts the timber textures draw into their smaller levels: floor boards with their butt
// joints, and wall strips with the plank ends emphasised.
JointLayout timberFloorJoints();
JointLayout timberWallJoints();
} // namespace qv::room::ui
