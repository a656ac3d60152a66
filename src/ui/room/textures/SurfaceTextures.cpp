/*
 * Each getter keeps its texture in its own function-local static, built by the matching recipe on
 * the first call and returned by reference afterwards. The nine statics are independent, so a
 * texture is built only when its own getter is first called.
 */
#include "ui/room/textures/SurfaceTextures.h"

#include "ui/room/textures/TextureRecipes.h"

namespace qv::room::ui
{
const SurfaceTexture& timberFloorTexture()
{
    static const SurfaceTexture texture = makeTimberFloorTexture();
    return texture;
}

const SurfaceTexture& timberWallTexture()
{
    static const SurfaceTexture texture = makeTimberWallTexture();
    return texture;
}

const SurfaceTexture& plasterFloorTexture()
{
    // The first call computes a 768 x 768 level 0 (3.2 m at 240 px/m) plus five halved levels;
    // later calls only return the reference.
    static const SurfaceTexture texture = makePlasterFloorTexture();
    return texture;
}

const SurfaceTexture& plasterWallTexture()
{
    static const SurfaceTexture texture = makePlasterWallTexture();
    return texture;
}

const SurfaceTexture& masonryFloorTexture()
{
    static const SurfaceTexture texture = makeMasonryFloorTexture();
    return texture;
}

const SurfaceTexture& masonryWallTexture()
{
    static const SurfaceTexture texture = makeMasonryWallTexture();
    return texture;
}

const SurfaceTexture& treatedFloorTexture()
{
    static const SurfaceTexture texture = makeTreatedFloorTexture();
    return texture;
}

const SurfaceTexture& treatedWallTexture()
{
    static const SurfaceTexture texture = makeTreatedWallTexture();
    return texture;
}

const SurfaceTexture& panelFabricTexture()
{
    static const SurfaceTexture texture = makePanelFabricTexture();
    return texture;
}
} // namespace qv::room::ui
