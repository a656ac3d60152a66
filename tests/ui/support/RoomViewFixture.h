#pragma once

// A room view on a real processor, its time in the test's hands: the view at 1048 x 394 (the Room
// tab's drawing area), painted into images, driven by synthetic mouse events.

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/room/RoomView.h"

#include <gtest/gtest.h>

namespace qv::test
{
struct RoomViewFixture : ::testing::Test
{
    PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge { processor };
    double timeMs = 1000.0;
    std::unique_ptr<qv::room::ui::RoomView> view;

    void SetUp() override
    {
        view = std::make_unique<qv::room::ui::RoomView> (bridge);
        view->setClock ([this] { return timeMs; });
        view->setSize (1048, 394);
        paint();
    }

    void TearDown() override
    {
        view.reset();
    }

    // One paint of the view alone (no chips) into an image; the paint fits the camera and writes the
    // markers and anchors the hit test reads.
    juce::Image paint (float scale = 1.0f)
    {
        juce::Image image (juce::Image::ARGB, std::max (1, juce::roundToInt (view->getWidth() * scale)),
                           std::max (1, juce::roundToInt (view->getHeight() * scale)), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view->paint (g);
        return image;
    }

    // Time passes, the panel's tick runs, and the view paints.
    void advance (double ms)
    {
        timeMs += ms;
        view->tick();
        paint();
    }

    float value (const char* id) const { return bridge.getParameterValue (id); }

    // Sets a parameter as host automation does (no gesture, no undo step), then ticks and lets the
    // camera settle.
    void automate (const char* id, float plain)
    {
        auto* p = bridge.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
        view->tick();
        paint();
        advance (200.0);
    }

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        return mouseEventAt (*view, p, mods);
    }
    void move (juce::Point<float> p) { view->mouseMove (event (p)); }
    void press (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        view->mouseDown (event (p, juce::ModifierKeys (extra.getRawFlags() | juce::ModifierKeys::leftButtonModifier)));
    }
    void dragTo (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        view->mouseDrag (event (p, juce::ModifierKeys (extra.getRawFlags() | juce::ModifierKeys::leftButtonModifier)));
    }
    void release (juce::Point<float> p) { view->mouseUp (event (p)); }

    // The drawn marker of the listener (kind 1) or the first source point (kind 3).
    juce::Point<float> markerOf (int kind) const
    {
        for (const auto& m : view->getAnchors().markers)
            if (m.kind == kind)
                return { m.x, m.y };
        ADD_FAILURE() << "no marker of kind " << kind;
        return {};
    }

    // A point a fraction of the way from a face's first corner toward its opposite corner and from
    // its second corner toward its fourth: (0.5, 0.5) is the face's middle.
    juce::Point<float> onFace (int face, float u, float v) const
    {
        const auto& q = view->getFaces()[(size_t) face];
        const auto lerp = [] (const qv::room::ui::ProjectedPoint& a, const qv::room::ui::ProjectedPoint& b, float t) {
            return juce::Point<float> ((float) (a.x + (b.x - a.x) * t), (float) (a.y + (b.y - a.y) * t));
        };
        const auto a = lerp (q[0], q[1], u), b = lerp (q[3], q[2], u);
        return a + (b - a) * v;
    }
};
} // namespace qv::test
