// The first-reflection rays: levels of the default room under each distance law, three-point paths
// with the reflection point on its plane, the drawing strength, and the path folding of images
// beyond the room (negative coordinates included).

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/room/ReflectionRays.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace qv::room::ui;

RoomPreview defaultRoom (const char* law = "gentle")
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    RoomBridge bridge (processor);
    auto params = bridge.getRoomParams();
    params.distanceLaw = law;
    return buildRoomPreview (params);
}

// Which coordinate of a reflection point lies on which plane, in image order.
struct Plane
{
    int axisIndex;
    bool far; // at the dimension (else at 0)
};
constexpr Plane kPlanes[6] = { { 0, false }, { 0, true }, { 1, false }, { 1, true }, { 2, false }, { 2, true } };

double dimension (const RoomSize& room, int a)
{
    return a == 0 ? room.width : (a == 1 ? room.depth : room.height);
}

TEST (ReflectionRays, TheDefaultRoomsSixRaysUnderTheGentleLaw)
{
    const auto room = defaultRoom();
    const auto size = room.size();
    ASSERT_EQ (size.width, 6.0);
    ASSERT_EQ (size.depth, 7.0);
    ASSERT_EQ (size.height, 3.0);
    ASSERT_EQ (room.params.surface, "timber");

    const double expected[6] = { 0.2918, 0.3086, 0.3451, 0.2489, 0.4483, 0.4647 };
    const auto rays = firstReflectionRays (room);
    for (size_t i = 0; i < 6; ++i)
    {
        SCOPED_TRACE ("ray " + std::to_string (i));
        EXPECT_NEAR (rays[i].level, expected[i], 1e-3);
        ASSERT_EQ (rays[i].path.size(), 3u);
        const auto& p = rays[i].path;
        EXPECT_EQ (p[0].x, room.scene.listener.x);
        EXPECT_EQ (p[2].z, room.scene.source.z);
        const auto plane = kPlanes[i];
        EXPECT_EQ (axis (p[1], plane.axisIndex), plane.far ? dimension (size, plane.axisIndex) : 0.0);
        // Listener -> reflection point -> source is the straight line to the image, folded: the
        // two legs are as long as the image is far.
        const double travel = length (p[1] - p[0]) + length (p[2] - p[1]);
        const double direct = length (room.scene.source - room.scene.listener);
        const double lawGain = std::pow (0.5 * direct, -0.5);
        EXPECT_NEAR (rays[i].level * travel,
                     std::sqrt (1.0 - room.scene.scattering) * direct * lawGain * room.scene.reflectionGain, 1e-9);
    }
}

TEST (ReflectionRays, UnderTheConstantLawEveryLevelTimesItsPathIsTheSame)
{
    const auto room = defaultRoom ("constant");
    for (const auto& ray : firstReflectionRays (room))
    {
        const double travel = length (ray.path[1] - ray.path[0]) + length (ray.path[2] - ray.path[1]);
        EXPECT_NEAR (ray.level * travel, 1.5845, 1e-4);
    }
}

TEST (ReflectionRays, FloorAndCeilingMatchWhenBothPointsAreHalfWayUp)
{
    auto params = RoomParams {};
    params.listenerZ = params.sourceZ = 0.5; // half-way between the 0.3 m margins: 1.5 m
    params.sourceWidthM = 0.0;
    const auto room = buildRoomPreview (params);
    ASSERT_NEAR (room.scene.listener.z, 1.5, 1e-9);
    const auto rays = firstReflectionRays (room);
    EXPECT_NEAR (rays[4].level, rays[5].level, 1e-12);
    EXPECT_NEAR (rays[4].path[1].x, rays[5].path[1].x, 1e-12);
    EXPECT_NEAR (rays[4].path[1].y, rays[5].path[1].y, 1e-12);
    EXPECT_EQ (rays[4].path[1].z, 0.0);
    EXPECT_EQ (rays[5].path[1].z, 3.0);
}

TEST (ReflectionRays, FullScatteringScalesEveryRayBySqrtOfATenth)
{
    auto params = RoomParams {};
    params.surface = "treated";
    params.diffusionPct = 0.0;
    const auto clear = firstReflectionRays (buildRoomPreview (params));
    params.diffusionPct = 100.0; // 0.7 x (0.6 + 0.5) = 0.77: below the limit
    const auto room = buildRoomPreview (params);
    const auto scattered = firstReflectionRays (room);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR (scattered[i].level / clear[i].level, std::sqrt (1.0 - room.scene.scattering), 1e-12);
    EXPECT_NEAR (room.scene.scattering, 0.77, 1e-12);
}

TEST (ReflectionRays, StrengthMapsMinus30To0DbOntoTheAlphaRangeWithinItsLimits)
{
    const struct
    {
        double db;
        float strength;
    } cases[] = { { 0.0, 0.9f }, { -3.0, 0.9f }, { -6.0, 0.8f }, { -15.0, 0.5f }, { -22.5, 0.25f }, { -40.0, 0.25f }, { 6.0, 0.9f } };
    for (const auto& c : cases)
        EXPECT_NEAR (rayStrength (std::pow (10.0, c.db / 20.0)), c.strength, 1e-6) << c.db << " dB";
    EXPECT_EQ (rayStrength (0.0), 0.25f);
}

TEST (ReflectionRays, PathsOfHigherImagesFoldEveryPointBackIntoTheRoom)
{
    const RoomSize box { 6.0, 7.0, 3.0 };
    const Vec3 l { 4.0, 5.0, 1.2 }, s { 2.0, 1.5, 1.6 };

    // Left wall then back wall: the image (-x, -y) lies at negative x and y. At the second
    // crossing the straight line is already beyond x = 0; folded, the point mirrors back inside.
    const Vec3 image { -s.x, -s.y, s.z };
    const auto path = reflectionPath (l, image, box, s);
    ASSERT_EQ (path.size(), 4u);
    const double tx = l.x / (l.x - image.x), ty = l.y / (l.y - image.y);
    ASSERT_LT (tx, ty);
    EXPECT_EQ (path[1].x, 0.0);
    EXPECT_NEAR (path[1].y, l.y + (image.y - l.y) * tx, 1e-12);
    EXPECT_EQ (path[2].y, 0.0);
    EXPECT_NEAR (path[2].x, -(l.x + (image.x - l.x) * ty), 1e-12);
    EXPECT_GT (path[2].x, 0.0);

    // Three walls over along x (image index -3 lies at -2w - x): crossings at 0, -w and -2w.
    const Vec3 far { -2.0 * box.width - s.x, s.y, s.z };
    const auto bounce = reflectionPath (l, far, box, s);
    ASSERT_EQ (bounce.size(), 5u);
    EXPECT_EQ (bounce[1].x, 0.0);
    EXPECT_EQ (bounce[2].x, box.width);
    EXPECT_EQ (bounce[3].x, 0.0);
    for (const auto& p : bounce)
    {
        EXPECT_GE (p.x, 0.0);
        EXPECT_LE (p.x, box.width);
        EXPECT_GE (p.y, 0.0);
        EXPECT_LE (p.y, box.depth);
    }

    // The listener's own image (no crossing) is a straight path.
    EXPECT_EQ (reflectionPath (l, s, box, s).size(), 2u);
}
} // namespace
