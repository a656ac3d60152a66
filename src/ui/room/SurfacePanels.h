#pragma once

#include "ui/room/RoomCamera.h"
#include "ui/room/SurfaceLook.h"
#include "ui/room/TexelReader.h"

#include <array>
#include <vector>

// The acoustic panels of the treated look: fabric-covered absorbers 0.07 m thick on the side walls
// and the back wall, laid out from the room's width and depth, cross-faded for 150 ms when a wall's
// panel count changes; and the shading of one wall pixel with its panels, their shadows and the
// skirting. Coordinates are view coordinates (RoomCamera.h). [message, during paint]
namespace qv::room::ui
{
inline constexpr double kPanelThicknessM = 0.07;
inline constexpr double kPanelFadeMs = 150.0;

// One panel along a wall: on the back wall from the left wall (0) to the right wall (W); on a side
// wall along Z (0 at the open front, D at the back wall). start < end.
struct PanelSpan
{
    double start = 0.0, end = 0.0;
};

// The panels of one wall kind in ascending order, and the arrangement being faded out (or none).
struct PanelSet
{
    std::vector<PanelSpan> spans;
    const PanelSet* previous = nullptr;

    int count() const noexcept { return (int) spans.size(); }
};

// max(0, floor((length - 0.4) / 1.4 + 1e-9)).
int panelCount (double lengthM) noexcept;
// n evenly spaced panels at most 1 m wide with equal gaps of at least 0.1 m (n < 0: panelCount).
std::vector<PanelSpan> panelSpans (double lengthM, int count = -1);
// The back wall's layout: one wide middle panel, the others 0.7 m wide.
std::vector<PanelSpan> arrangeBackWallPanels (std::vector<PanelSpan> spans, double widthM);
// The index of the span with start <= u <= end, or -1.
int spanIndexAt (const PanelSet&, double u) noexcept;

// Top and bottom edges of the panels above the floor, from the room height.
struct PanelHeights
{
    double top = 0.0, bottom = 0.0;
};
PanelHeights panelHeights (double roomHeightM) noexcept;

// Panel state of the two wall kinds (0: back wall, along the width; 1: side walls, along the depth).
struct PanelLayout
{
    struct Wall
    {
        int count = -1, previousCount = -1;
        double changeTimeMs = 0.0;
        PanelSet current, previous;
    };
    std::array<Wall, 2> walls;
    std::array<double, 2> fades { 1.0, 1.0 };

    PanelLayout() = default;
    PanelLayout (const PanelLayout&) = delete; // the sets point at each other
    PanelLayout& operator= (const PanelLayout&) = delete;
};

// Lays out both wall kinds for a room and advances their cross-fades; true while a fade runs (the
// caller repaints so that it advances frame by frame). The very first layout never fades.
bool updatePanelLayout (PanelLayout&, double widthM, double depthM, double nowMs, bool reducedMotion);

// One screen column's view of one wall kind's panels.
struct PanelColumn
{
    bool isBackWall = false;
    double origin = 0.0, slope = 0.0;     // wall coordinate at depth distance s: origin + slope s
    double faceDistance = 0.0, wallDistance = 0.0;
    double faceU = 0.0, wallU = 0.0;
    int fabricLevel = 0, wallLevel = 0;
    int faceSpan = -1, sideSpan = -1;
    double sideDistance = 0.0, sideAcross = 0.0, sideShade = 1.0;
    double shadowGap = 1.0e9, contactGap = 1.0e9;
    // Texel columns that do not change along the column: the wall's at wallU (at wallLevel) and the
    // fabric's on the front of faceSpan (at fabricLevel).
    int wallTexelColumn = 0, fabricTexelColumn = 0;
};

// One record per image column x0 <= x < x1 at L image pixels per logical pixel.
std::vector<PanelColumn> buildPanelColumns (const PanelSet&, bool backWall, const Projection&, const RoomSize&,
                                            double pixelScale, int x0, int x1, const SurfaceTexture& fabric,
                                            const SurfaceTexture& wall);

// What the shading of panelled wall pixels needs besides the column and the row.
struct PanelShading
{
    PanelHeights heights;
    double eyeHeight = 0.0, halfWidth = 0.0;
    const SurfaceLook* look = nullptr;
    TexelReader* fabric = nullptr;
    TexelReader* wall = nullptr;
};

// Tau of the row's rays at the panels' top and bottom planes (1e30 where the row never meets them).
struct RowPlanes
{
    double slope = 0.0, tauTop = 1.0e30, tauBottom = 1.0e30;
};
RowPlanes rowPlanes (double rowSlope, const PanelHeights&, double eyeHeight) noexcept;

// The colour of one wall pixel of the panel path before the light map is laid over it.
Rgb shadePanelWall (const PanelColumn&, const PanelSet&, const RowPlanes&, const PanelShading&);
} // namespace qv::room::ui
