#pragma once

#include "ui/room/RoomCamera.h"
#include "ui/room/SurfaceLightMap.h"
#include "ui/room/SurfacePanels.h"
#include "ui/room/SurfaceTextureWarmup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The bottom layer of the room drawing: the textured, lit floor, ceiling, side walls and back wall
// (with the treated look's panels) seen through the open front, rendered in software into an image
// at the screen's physical resolution and rendered again only when an exact key of what changes its
// pixels changes. The light map beneath it is rebuilt only when the room, camera, size or look
// change (not the pixel scale). [message, during paint]
namespace qv::room::ui
{
class RoomBridge;

class SurfaceLayer
{
public:
    // What one paint of the layer depends on.
    struct Frame
    {
        RoomSize room;
        Projection projection;
        ProjectedQuad opening {}; // the projected front opening
        float viewWidth = 0.0f, viewHeight = 0.0f;
        double pixelScale = 1.0; // image pixels per logical pixel
        int surface = 0;
        double nowMs = 0.0;
        bool reducedMotion = false;
        // The vignette and grain laid over the surfaces, at the image's size: when given, it is
        // blended into the surface image once per render instead of drawn over it every paint.
        juce::Image backdrop;
        // The image pixels the backdrop is blended into (empty: all of them).
        juce::Rectangle<int> backdropArea;

        // A view of a room framed by the fitted camera, as the room view frames it (tools, tests).
        static Frame fitted (const RoomSize&, float viewWidth, float viewHeight, double pixelScale, int surface);
    };

    // Starts building the textures in the background, the current look's first, and repaints the
    // view whenever a look's textures become ready.
    SurfaceLayer (juce::Component& view, RoomBridge&);
    // No background build: shows a look once its textures exist (tests, tools, benchmarks).
    SurfaceLayer();
    ~SurfaceLayer();

    // Draws the layer at the context's origin; false (and nothing drawn) while the look's textures
    // are not ready yet. `repaintSoon` is set while a panel cross-fade runs. The frame's backdrop is
    // then drawn too when it holds the image's size (see hasBackdrop).
    bool draw (juce::Graphics&, const Frame&, bool& repaintSoon);

    // Brings the layer up to date for a frame: panel layout, light map and surface image, each only
    // when its key changed. False while the look's textures are not ready.
    bool update (const Frame&, bool& repaintSoon);

    // Renders the surface image for a frame (light map as it stands), whatever the keys say.
    void renderSurfaceImage (const Frame&, const SurfaceLook&, const PanelSet* backWall, const PanelSet* sideWalls,
                             const std::array<double, 2>& fades);

    // Notices textures that finished building since; true when a look became ready.
    bool refreshTextureReadiness();
    bool isShowingTextures (int surface) const noexcept { return shown[(size_t) std::clamp (surface, 0, 3)]; }
    // Whether the surface image holds the backdrop blended in.
    bool hasBackdrop() const noexcept { return backdropInImage.isValid(); }

    // For tools and tests.
    const juce::Image& getSurfaceImage() const noexcept { return surfaceImage; }
    const LightMap& getLightMap() const noexcept { return lightMap; }
    LightMap& getLightMap() noexcept { return lightMap; }
    int getRenderCount() const noexcept { return renderCount; }
    int getLightMapVersion() const noexcept { return lightMap.version; }
    const PanelLayout& getPanelLayout() const noexcept { return panels; }
    const SurfaceTextureWarmup* getWarmup() const noexcept { return warmup.get(); }

private:
    std::array<bool, 4> shown {};
    PanelLayout panels;
    LightMap lightMap;
    std::array<double, 11> lightMapKey {};
    juce::Image surfaceImage;
    std::array<double, 14> surfaceKey {};
    juce::Image backdropInImage; // the backdrop blended into the surface image (none: not blended)
    juce::Rectangle<int> backdropAreaInImage;
    int renderCount = 0;
    std::unique_ptr<SurfaceTextureWarmup> warmup; // last: joined before the rest goes

    JUCE_DECLARE_NON_COPYABLE (SurfaceLayer)
};
} // namespace qv::room::ui
