// The listener's microphone stand: its measures for low and tall listeners, a spaced, a coincident
// and a single capsule, the listener's hit radius, and in pictures the glowing floor ring and the
// stereo bar that only a pair has.

#include "support/RoomViewFixture.h"

#include "plugin/ParameterIds.h"
#include "ui/room/MicStand.h"
#include "ui/room/TubeDrawing.h"

namespace
{
using namespace qv::room::ui;
using qv::test::RoomViewFixture;
namespace ids = qv::room::ids;

// Normalised listener height of a room 3 m high for a height in metres (margins 0.3 m).
double unitHeight (double metres)
{
    // 3 m less two 0.3 m margins leaves 2.4 m: 0.5 m gives 0.2 / 2.4 = 0.0833, and 2.7 m gives
    // 1.0.
    return (metres - 0.3) / 2.4;
}

StandLayout standFor (RoomParams params)
{
    // The stand is laid out at the listener's view-space position, using the room's depth.
    const auto room = buildRoomPreview (params);
    return layoutStand (room.scene, roomToView (room.scene.listener, room.size()), room.size().depth);
}

TEST (MicStand, ASpacedPairAtHalfAMetreStandsShortWithItsJoint02AboveTheHub)
{
    RoomParams params;
    // 0.5 m gives 0.0833.
    params.listenerZ = unitHeight (0.5);
    const auto st = standFor (params);
    ASSERT_EQ (st.count, 2);
    EXPECT_FALSE (st.coincident);
    EXPECT_NEAR (st.hub, 0.1237, 1e-4);
    EXPECT_NEAR (st.joint, 0.3237, 1e-4);
    // The 1.6 scale applies to the microphone parts: 0.5 - 0.0357 × 1.6 = 0.44288.
    EXPECT_NEAR (st.top, 0.5 - 0.0357 * 1.6, 1e-9);
    EXPECT_NEAR (st.upperTop, st.top - (0.007 + 0.012) * 1.6, 1e-9);
    EXPECT_NEAR (st.knob, st.hub + 0.05, 1e-12);
    EXPECT_NEAR (st.brace, 0.5 * st.upperTop, 1e-12);

    // The pair drawn 1.6 times as far apart as the real 17 cm, left capsule on side -1.
    EXPECT_NEAR (st.capsules[1].front.x - st.capsules[0].front.x, 0.17 * 1.6, 1e-9);
    EXPECT_EQ (st.capsules[0].side, -1.0);
    EXPECT_EQ (st.capsules[1].side, 1.0);
    EXPECT_NEAR (length (st.capsules[0].direction), 1.0, 1e-12);
    // Each capsule measures 0.55 × 0.16 = 0.088 from back to front.
    EXPECT_NEAR (length (st.capsules[0].front - st.capsules[0].back), 0.55 * 0.16, 1e-12);
    EXPECT_DOUBLE_EQ (st.centreX, 0.5 * (st.xLo + st.xHi));

    // Legs at 90, 210 and 330 degrees: one points straight into the room.
    const auto foot = standFoot (st, 90.0);
    EXPECT_NEAR (foot.x, st.centreX, 1e-12);
    EXPECT_NEAR (foot.z, st.centreZ + 0.34, 1e-12);
}

TEST (MicStand, ATallListenerHasAnUpperPole042Long)
{
    RoomParams params;
    params.listenerZ = 1.0; // 2.7 m
    const auto st = standFor (params);
    // Unlike the short stand, the hub is 0.3 and the brace 0.52 here.
    EXPECT_NEAR (st.upperTop - st.joint, 0.42, 1e-12);
    EXPECT_EQ (st.hub, 0.3);
    EXPECT_EQ (st.brace, 0.52);
}

TEST (MicStand, ACoincidentPairStacksAndASingleCapsuleHasNoBar)
{
    RoomParams params;
    params.mic = "coincident";
    const auto room = buildRoomPreview (params);
    const auto st = layoutStand (room.scene, roomToView (room.scene.listener, room.size()), room.size().depth);
    ASSERT_EQ (st.count, 2);
    EXPECT_TRUE (st.coincident);
    // The stacked capsules sit 0.0105 × 1.6 + 0.0005 = 0.0173 below and above the listener's
    // height, at the same x.
    const double z = room.scene.listener.z, offset = 0.0105 * 1.6 + 0.0005;
    EXPECT_NEAR (st.capsules[0].front.y, z - offset, 1e-12);
    EXPECT_NEAR (st.capsules[1].front.y, z + offset, 1e-12);
    EXPECT_EQ (st.capsules[0].front.x, st.capsules[1].front.x);
    EXPECT_EQ (st.capsules[0].side, -1.0);
    EXPECT_EQ (st.capsules[1].side, 1.0);
    EXPECT_NEAR (st.top, z - offset - 0.0357 * 1.6, 1e-12); // under the lower capsule

    // params is reset to its defaults before the mono format is set, so the coincident choice does
    // not carry over.
    params = {};
    params.micFormat = "mono";
    const auto single = standFor (params);
    ASSERT_EQ (single.count, 1);
    EXPECT_EQ (single.capsules[0].side, 1.0);
    EXPECT_NEAR (single.upperTop, single.top - 0.012 * 1.6, 1e-12); // no bar under the holder
}

TEST (MicStand, RoundedCablesKeepTheirEndsAndCutCornersByAtMost2Cm)
{
    const std::vector<Vec3> cable { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    // The single corner at (0, 1, 0) is replaced by 7 points, and both ends are kept: 2 + 7
    // points.
    const auto round = roundedPolyline (cable);
    ASSERT_EQ (round.size(), 2u + 7u);
    EXPECT_EQ (round.front().y, 0.0);
    EXPECT_EQ (round.back().x, 1.0);
    // Rounding starts 2 cm before the corner on each leg: y 0.98 on the first, x 0.02 on the
    // second.
    EXPECT_NEAR (round[1].y, 0.98, 1e-12);
    EXPECT_NEAR (round[7].x, 0.02, 1e-12);
    for (const auto& p : round)
        EXPECT_LE (length (p - Vec3 { 0, 1, 0 }) - 1.0, 1e-12);

    const auto& grille = grilleImage();
    // The grille is a 4 px wide tile; two of its pixels are checked against the alphas of the two
    // colours.
    EXPECT_EQ (grille.getWidth(), 4);
    EXPECT_EQ (grille.getPixelAt (1, 0).getAlpha(), juce::Colours::white.withAlpha (0.06f).getAlpha());
    EXPECT_EQ (grille.getPixelAt (1, 1).getAlpha(), juce::Colours::black.withAlpha (0.42f).getAlpha());
}

using MicStandPicture = RoomViewFixture;

TEST_F (MicStandPicture, TheHitRadiusFollowsTheListenersDepth)
{
    const auto room = view->getPreview();
    const auto proj = makeProjection (view->getCamera(), view->getWidth(), 1.0);
    const auto head = projectPoint (proj, roomToView (room.scene.listener, room.size()));
    // The radius is 0.18 × focal / depth in pixels, with a floor of 12.
    EXPECT_NEAR (view->getAnchors().listenerHitRadius, std::max (0.18 * proj.focal / head.depth, 12.0), 1e-4);
    EXPECT_NEAR (view->getAnchors().listenerHead.x, head.x, 1e-3);

    // A deep room seen from far: never below 12 px.
    automate (ids::kRoomHeightM, 10.0f);
    automate (ids::kRoomDepthM, 25.0f);
    // The deep room makes the computed radius fall below the floor, so it is exactly 12.
    EXPECT_EQ (view->getAnchors().listenerHitRadius, 12.0f);
}

TEST_F (MicStandPicture, HoveringTheFloorBrightensTheRing)
{
    const auto ringPoint = [this] {
        const auto room = view->getPreview();
        const auto lp = roomToView (room.scene.listener, room.size());
        const auto proj = makeProjection (view->getCamera(), view->getWidth(), 1.0);
        const auto c = projectPoint (proj, { lp.x, 0.0, lp.z });
        const auto e = projectPoint (proj, { lp.x + 0.55, 0.0, lp.z });
        // The sample takes the x of a floor point 0.55 beside the listener and the y of the
        // listener's own floor point.
        return juce::Point<int> ((int) std::lround (e.x), (int) std::lround (c.y));
    };
    const auto brightness = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };

    const auto p = ringPoint();
    const auto plain = paint (1.0f).getPixelAt (p.x, p.y);
    // Hover a spot on the floor face, then move the clock 100 ms before painting again.
    move (onFace (kFaceFloor, 0.05f, 0.1f));
    ASSERT_EQ (view->getHoverKind(), kFloor);
    advance (100.0);
    const auto lit = paint (1.0f).getPixelAt (p.x, p.y);
    // Brightness is the sum of the red, green and blue channels; it must rise by more than 60.
    EXPECT_GT (brightness (lit), brightness (plain) + 60);
}

TEST_F (MicStandPicture, OnlyAPairDrawsTheStereoBar)
{
    constexpr float scale = 3.0f;
    const auto barEndAndBeyond = [this, scale] (const juce::Image& image) {
        const auto room = view->getPreview();
        const auto lp = roomToView (room.scene.listener, room.size());
        const auto st = layoutStand (room.scene, lp, room.size().depth);
        const auto proj = makeProjection (view->getCamera(), view->getWidth(), 1.0);
        // Just inside the bar's right end, and the same height 15 cm further right.
        const auto a = projectPoint (proj, { st.xHi + 0.035, st.top - 0.0056, st.centreZ });
        // Both points are projected in view units, then multiplied by scale to find their pixels
        // in the image painted at 3×.
        const auto b = projectPoint (proj, { st.xHi + 0.185, st.top - 0.0056, st.centreZ });
        return qv::test::channelDistance (image.getPixelAt ((int) (a.x * scale), (int) (a.y * scale)),
                                          image.getPixelAt ((int) (b.x * scale), (int) (b.y * scale)));
    };
    // With the default pair the two pixels differ by more than 25.
    EXPECT_GT (barEndAndBeyond (paint (scale)), 25);

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    // The mono bus layout reaches the preview only after prepareToPlay and a 200 ms advance.
    processor.prepareToPlay (48000.0, 256);
    advance (200.0);
    ASSERT_EQ (view->getPreview().params.micFormat, "mono");
    EXPECT_LT (barEndAndBeyond (paint (scale)), 12);
    // Pairs with the prepareToPlay above.
    processor.releaseResources();
}
} // namespace
