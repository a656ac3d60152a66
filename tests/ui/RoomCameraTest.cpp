// The room view's camera: the fit of the front opening into the component, the projection of the
// room's corners and the unprojections the editing uses.

#include "ui/room/RoomCamera.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::room::ui;

constexpr double kTol = 1.0e-3;

TEST (RoomCamera, DefaultRoomInTheWideViewFitsAtTheTwentySecondDistance)
{
    const RoomSize room { 6.0, 7.0, 3.0 };
    const auto c = fitCamera (room, 1048.0, 394.0, 1.0);
    EXPECT_NEAR (c.distance, 6.52385, 1.0e-5);
    EXPECT_NEAR (c.distance, 1.2 * std::pow (1.08, 22), 1.0e-12);
    EXPECT_DOUBLE_EQ (c.eyeHeight, 2.1);
    EXPECT_NEAR (c.offsetY, 150.8625, 1.0e-4);

    const auto p = makeProjection (c, 1048.0, 1.0);
    const auto f = projectRoomFaces (p, room);
    const auto& front = f[kFaceFront];
    const auto& back = f[kFaceBack];
    EXPECT_NEAR (front[0].y, 344.0, kTol); // the floor edge 50 px above the bottom
    EXPECT_NEAR (front[1].y, 344.0, kTol);
    EXPECT_NEAR (front[2].y, 68.089, kTol);
    EXPECT_NEAR (front[0].x, 248.089, kTol);
    EXPECT_NEAR (front[1].x, 799.911, kTol);
    EXPECT_NEAR (back[0].y, 244.031, kTol);
    EXPECT_NEAR (back[2].y, 110.933, kTol);
    EXPECT_NEAR (back[0].x, 390.902, kTol);
    EXPECT_NEAR (back[1].x, 657.098, kTol);

    // Every corner of every face is one of the box's corners, in the faces' own order.
    const auto corner = [&] (double x, double y, double z) { return projectPoint (p, { x, y, z }); };
    const auto same = [] (ProjectedPoint a, ProjectedPoint b) { return a.x == b.x && a.y == b.y && a.depth == b.depth; };
    EXPECT_TRUE (same (f[kFaceFloor][2], corner (3, 0, 7)));
    EXPECT_TRUE (same (f[kFaceCeiling][1], corner (-3, 3, 7)));
    EXPECT_TRUE (same (f[kFaceLeft][2], corner (-3, 3, 7)));
    EXPECT_TRUE (same (f[kFaceRight][1], corner (3, 3, 0)));
    EXPECT_TRUE (same (f[kFaceBack][3], corner (-3, 3, 7)));
    EXPECT_TRUE (same (f[kFaceFront][3], corner (-3, 3, 0)));
    EXPECT_NEAR (f[kFaceFront][0].depth, c.distance, 1.0e-12);
}

TEST (RoomCamera, FitTable)
{
    struct Case
    {
        const char* name;
        RoomSize room;
        double w, h, distance, topY, bottomY;
    };
    const Case cases[] = {
        // 2 x 2.1 m: the first distance with 2.1 x 600 / D <= 294 (i = 17).
        { "booth", { 2.0, 2.0, 2.1 }, 1048, 394, 1.2 * std::pow (1.08, 17), -1, 344.0 },
        // 10 m high in 120 px cannot fit: the farthest distance, the top edge 50 px below the top.
        { "tall in a strip", { 6.0, 7.0, 10.0 }, 1048, 120, 1.2 * std::pow (1.08, 59), 50.0, -1 },
        // The width takes no part in the fit.
        { "hall in a narrow view", { 20.0, 25.0, 10.0 }, 200, 394, -1, -1, 344.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cam = fitCamera (c.room, c.w, c.h, 1.0);
        if (c.distance > 0)
            EXPECT_NEAR (cam.distance, c.distance, 1.0e-9);
        const auto faces = projectRoomFaces (makeProjection (cam, c.w, 1.0), c.room);
        if (c.topY >= 0)
            EXPECT_NEAR (faces[kFaceFront][3].y, c.topY, kTol);
        if (c.bottomY >= 0)
            EXPECT_NEAR (faces[kFaceFront][0].y, c.bottomY, kTol);
    }
    EXPECT_NEAR (fitCamera ({ 2.0, 2.0, 2.1 }, 1048, 394, 1.0).distance, 4.4400, 1.0e-4);
    EXPECT_NEAR (fitCamera ({ 6.0, 7.0, 10.0 }, 1048, 120, 1.0).distance, 112.508, 1.0e-3);
    EXPECT_EQ (fitCamera ({ 6.0, 7.0, 3.0 }, 200, 394, 1.0).distance, fitCamera ({ 6.0, 7.0, 3.0 }, 1048, 394, 1.0).distance);
}

TEST (RoomCamera, AtScaleTheMarginsAndFocalLengthScaleToo)
{
    const RoomSize room { 6.0, 7.0, 3.0 };
    const auto one = fitCamera (room, 1048, 394, 1.0);
    const auto two = fitCamera (room, 2096, 788, 2.0);
    EXPECT_DOUBLE_EQ (one.distance, two.distance);
    EXPECT_NEAR (one.offsetY, two.offsetY, 1.0e-9); // offsets are kept at scale 1
    const auto p = makeProjection (two, 2096, 2.0);
    EXPECT_NEAR (projectPoint (p, { 0, 0, 0 }).y, 688.0, kTol);
}

TEST (RoomCamera, RectangleBehindTheCameraIsInvalid)
{
    EXPECT_TRUE (screenBoundsOfRect (6, 3, 6.5, 2.1, 1000, 1).valid);
    EXPECT_FALSE (screenBoundsOfRect (6, 3, 0.0, 2.1, 1000, 1).valid);
    EXPECT_FALSE (screenBoundsOfRect (6, 3, -1.0, 2.1, 1000, 1).valid);
}

TEST (RoomCamera, UnprojectionsInvertTheProjection)
{
    const auto p = makeProjection (fitCamera ({ 6, 7, 3 }, 1048, 394, 1.0), 1048, 1.0);
    const Vec3 points[] = { { -2.5, 0.0, 3.0 }, { 1.0, 1.7, 6.5 }, { 3.0, 2.2, 0.4 }, { 0.3, 3.0, 5.0 } };
    for (const auto& v : points)
    {
        const auto s = projectPoint (p, v);
        const auto onFloor = unprojectToFloor (p, s.x, s.y, v.y);
        const auto onDepth = unprojectToDepthPlane (p, s.x, s.y, v.z);
        const auto onSide = unprojectToSidePlane (p, s.x, s.y, v.x);
        for (const auto& hit : { onFloor, onDepth, onSide })
        {
            ASSERT_TRUE (hit.has_value());
            EXPECT_NEAR (hit->x, v.x, 1e-9);
            EXPECT_NEAR (hit->y, v.y, 1e-9);
            EXPECT_NEAR (hit->z, v.z, 1e-9);
        }
    }
    // A ray parallel to the plane, or a plane behind the camera, is no hit.
    EXPECT_FALSE (unprojectToFloor (p, 300, p.oy, 0.0).has_value());      // the eye line never meets the floor
    EXPECT_FALSE (unprojectToFloor (p, 300, p.oy - 50, 0.0).has_value()); // above the eye line: behind
    EXPECT_FALSE (unprojectToSidePlane (p, p.ox, 200, 3.0).has_value());
    EXPECT_FALSE (unprojectToDepthPlane (p, 300, 200, p.cz - 1.0).has_value());
}

TEST (RoomCamera, EaseOutCubicAndRoomFrames)
{
    EXPECT_DOUBLE_EQ (easeOutCubic (-1.0), 0.0);
    EXPECT_DOUBLE_EQ (easeOutCubic (0.5), 0.875);
    EXPECT_DOUBLE_EQ (easeOutCubic (2.0), 1.0);
    const RoomSize room { 6, 7, 3 };
    const Vec3 r { 1.0, 2.0, 1.5 };
    const auto v = roomToView (r, room);
    EXPECT_DOUBLE_EQ (v.x, -2.0);
    EXPECT_DOUBLE_EQ (v.y, 1.5);
    EXPECT_DOUBLE_EQ (v.z, 5.0);
    const auto back = viewToRoom (v, room);
    EXPECT_DOUBLE_EQ (back.x, r.x);
    EXPECT_DOUBLE_EQ (back.y, r.y);
    EXPECT_DOUBLE_EQ (back.z, r.z);
}
} // namespace
