// The treated look's acoustic panels: counts and spans along a wall, the back wall's wide middle
// panel, the panels' height, the 150 ms cross-fade when a count changes, and the per-column view.

#include "ui/room/SurfacePanels.h"
#include "ui/room/textures/SurfaceTextures.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::room::ui;

void expectSpans (const std::vector<PanelSpan>& spans, const std::vector<PanelSpan>& expected)
{
    ASSERT_EQ (spans.size(), expected.size());
    for (size_t i = 0; i < spans.size(); ++i)
    {
        EXPECT_NEAR (spans[i].start, expected[i].start, 1e-9) << "span " << i;
        EXPECT_NEAR (spans[i].end, expected[i].end, 1e-9) << "span " << i;
    }
}

TEST (SurfacePanels, CountsFollowTheWallLengthAndKeepExactMultiples)
{
    const struct
    {
        double length;
        int count;
    } cases[] = { { 1.7, 0 }, { 1.8, 1 }, { 2.0, 1 }, { 4.6, 3 }, { 6.0, 4 }, { 10.0, 6 }, { 20.0, 14 }, { 0.0, 0 }, { -3.0, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (panelCount (c.length), c.count) << c.length << " m";
}

TEST (SurfacePanels, SpansAreEvenlySpacedAtMostOneMetreWide)
{
    expectSpans (panelSpans (6.0, 4), { { 0.4, 1.4 }, { 1.8, 2.8 }, { 3.2, 4.2 }, { 4.6, 5.6 } });
    expectSpans (panelSpans (6.0), panelSpans (6.0, 4));
    EXPECT_TRUE (panelSpans (5.0, 0).empty());
    EXPECT_TRUE (panelSpans (0.35, 2).empty()); // narrower than 5 cm: none
}

TEST (SurfacePanels, TheBackWallHasOneWideMiddlePanel)
{
    const struct
    {
        double width;
        std::vector<PanelSpan> spans;
    } cases[] = {
        { 6.0, { { 0.55, 1.25 }, { 1.8, 4.2 }, { 4.75, 5.45 } } },   // even: the two middle panels merge
        { 4.6, { { 0.55, 1.25 }, { 1.62, 2.98 }, { 3.35, 4.05 } } }, // odd: the middle one widens
        { 2.0, { { 0.4, 1.6 } } },
        { 2.5, { { 0.5, 2.0 } } },
        { 1.8, { { 0.4, 1.4 } } }, // a = 1.0 does not exceed the panel
        { 1.7, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        expectSpans (arrangeBackWallPanels (panelSpans (c.width), c.width), c.spans);
    }
}

TEST (SurfacePanels, PanelsHangBetweenTheirTopAndBottomEdges)
{
    EXPECT_DOUBLE_EQ (panelHeights (3.0).top, 2.25);
    EXPECT_DOUBLE_EQ (panelHeights (3.0).bottom, 0.45);
    EXPECT_NEAR (panelHeights (2.1).top, 1.8, 1e-12);
    EXPECT_DOUBLE_EQ (panelHeights (2.1).bottom, 0.45);
    EXPECT_NEAR (panelHeights (1.5).bottom, 0.3, 1e-12); // never below 0.3 m
}

TEST (SurfacePanels, AWidthChangeCrossFadesTheBackWallOver150Ms)
{
    PanelLayout layout;
    EXPECT_FALSE (updatePanelLayout (layout, 5.9, 4.0, 1000.0, false)); // the first layout never fades
    EXPECT_EQ (layout.walls[0].count, 3);
    EXPECT_EQ (layout.fades[0], 1.0);

    EXPECT_TRUE (updatePanelLayout (layout, 6.1, 4.0, 2000.0, false));
    EXPECT_EQ (layout.walls[0].count, 4);
    EXPECT_EQ (layout.fades[0], 0.0);
    EXPECT_EQ (layout.fades[1], 1.0); // the depth did not change
    ASSERT_NE (layout.walls[0].current.previous, nullptr);
    // The old arrangement is drawn on the new wall: three panels laid out along 6.1 m.
    expectSpans (layout.walls[0].current.previous->spans, arrangeBackWallPanels (panelSpans (6.1, 3), 6.1));
    expectSpans (layout.walls[0].current.spans, arrangeBackWallPanels (panelSpans (6.1, 4), 6.1));
    EXPECT_EQ (layout.walls[0].current.count(), 3); // four panels, the two middle ones merged

    EXPECT_TRUE (updatePanelLayout (layout, 6.1, 4.0, 2075.0, false));
    EXPECT_DOUBLE_EQ (layout.fades[0], 0.5);
    EXPECT_FALSE (updatePanelLayout (layout, 6.1, 4.0, 2150.0, false));
    EXPECT_EQ (layout.fades[0], 1.0);
    EXPECT_EQ (layout.walls[0].current.previous, nullptr);

    // Under reduced motion the new arrangement shows at once.
    PanelLayout still;
    updatePanelLayout (still, 5.9, 4.0, 1000.0, true);
    EXPECT_FALSE (updatePanelLayout (still, 6.1, 4.0, 2000.0, true));
    EXPECT_EQ (still.fades[0], 1.0);
    EXPECT_EQ (still.walls[0].current.previous, nullptr);
}

TEST (SurfacePanels, AChangeDuringAFadeRestartsItFromTheCurrentArrangement)
{
    PanelLayout layout;
    updatePanelLayout (layout, 5.9, 4.0, 0.0, false);
    updatePanelLayout (layout, 6.1, 4.0, 100.0, false);
    updatePanelLayout (layout, 7.6, 4.0, 150.0, false); // 5 panels
    EXPECT_EQ (layout.walls[0].previousCount, 4);
    EXPECT_EQ (layout.fades[0], 0.0);
    expectSpans (layout.walls[0].previous.spans, arrangeBackWallPanels (panelSpans (7.6, 4), 7.6));
}

TEST (SurfacePanels, ColumnsFindTheFrontSideAndGapsOfTheirPanels)
{
    const RoomSize room { 6.0, 5.0, 3.0 };
    const Projection p { 0.0, 2.1, -6.0, 500.0, 200.0, 600.0 };
    PanelSet back;
    back.spans = arrangeBackWallPanels (panelSpans (room.width), room.width);
    const auto& fabric = panelFabricTexture();
    const auto& wall = timberWallTexture();

    const auto columns = buildPanelColumns (back, true, p, room, 1.0, 0, 1000, fabric, wall);
    ASSERT_EQ (columns.size(), 1000u);
    const auto& centre = columns[500]; // just right of the axis: the middle panel's front
    EXPECT_TRUE (centre.isBackWall);
    EXPECT_DOUBLE_EQ (centre.wallDistance, 11.0);
    EXPECT_NEAR (centre.faceDistance, 11.0 - 0.07, 1e-12);
    EXPECT_EQ (centre.faceSpan, 1);
    EXPECT_EQ (centre.contactGap, 0.0);

    // A column that looks into the gap left of the middle panel, seen from the left half: it passes
    // the end side of the first panel or none, and its gaps are measured to the nearest outline.
    const double gapU = 1.5; // between [0.55, 1.25] and [1.8, 4.2]
    const int x = (int) std::floor ((gapU - room.width / 2) / centre.wallDistance * p.focal + p.ox);
    const auto& gap = columns[(size_t) x];
    EXPECT_EQ (gap.faceSpan, -1);
    EXPECT_GT (gap.contactGap, 0.2);
    EXPECT_LT (gap.slope, 0.0);

    // Side walls: a column straight along the axis keeps its defaults.
    PanelSet sides;
    sides.spans = panelSpans (room.depth);
    const Projection axis { 0.0, 2.1, -6.0, 0.5, 200.0, 600.0 };
    const auto sideColumns = buildPanelColumns (sides, false, axis, room, 1.0, 0, 1, fabric, wall);
    EXPECT_EQ (sideColumns[0].faceSpan, -1);
    EXPECT_EQ (sideColumns[0].sideSpan, -1);
    EXPECT_EQ (sideColumns[0].shadowGap, 1e9);
    EXPECT_EQ (sideColumns[0].contactGap, 1e9);
}
} // namespace
