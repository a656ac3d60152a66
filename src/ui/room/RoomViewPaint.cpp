// The room view's paint pipeline: clip and bypassed look, then one frame of the scene composed
// back to front: background, the surfaces inside the front opening, backdrop, edges, wall and
// ceiling tints, rays, figures; then the held veil or the texts, and the handle targets.

#include "plugin/ParameterIds.h"
#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
void RoomView::paint (juce::Graphics& g)
{
    // An empty view paints nothing (and so projects and divides by nothing).
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.reduceClipRegion (clip);
    if (bypassed)
        g.beginTransparencyLayer (0.34f);

    auto& s = *impl;
    if (s.transitionActive)
    {
        // Every shape of the frame comes from the interpolated room, the camera and the hit faces
        // included; the texts read the final room.
        std::swap (s.recordA, s.recordB);
        s.paintingTransition = true;
        s.paintScene (g);
        s.paintingTransition = false;
        std::swap (s.recordA, s.recordB);
    }
    else
    {
        s.paintScene (g);
    }

    if (bypassed)
        g.endTransparencyLayer();
}

void RoomView::Impl::paintScene (juce::Graphics& g)
{
    animateHighlights();
    const auto& pal = getPalette (&view);
    const float width = (float) view.getWidth(), height = (float) view.getHeight();
    updateCamera();
    const int surfaceIndex = juce::jlimit (0, 3, (int) std::lround (bridge.getParameterValue (ids::kSurfaces)));

    g.fillAll (qv::ui::mixColour (pal.background, pal.accent, 0.015f));

    {
        const juce::Graphics::ScopedSaveState opening (g);
        const auto& o = faces[kFaceFront];
        const auto openingPath = quadPath (o);
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto& backdropImage = backdrop.get (width, height, scale);
        // Straight on, the opening is an axis-aligned rectangle: an integer clip is far cheaper.
        if (std::abs (o[0].x - o[3].x) < 0.01 && std::abs (o[1].x - o[2].x) < 0.01 && std::abs (o[0].y - o[1].y) < 0.01
            && std::abs (o[2].y - o[3].y) < 0.01)
        {
            const auto clipArea = openingPath.getBounds().getSmallestIntegerContainer();
            g.reduceClipRegion (clipArea);
            // The backdrop is blended into the surfaces ahead where the clip covers whole pixels (the
            // same pixels as drawing it over them); the edge pixels the clip covers in part, when the
            // scale puts its sides between pixels, get it drawn over them as before.
            const auto physical = clipArea.toFloat() * scale;
            const juce::Rectangle<int> whole = juce::Rectangle<int>::leftTopRightBottom (
                (int) std::ceil (physical.getX() - 1.0e-3f), (int) std::ceil (physical.getY() - 1.0e-3f),
                (int) std::floor (physical.getRight() + 1.0e-3f), (int) std::floor (physical.getBottom() + 1.0e-3f));
            if (drawSurfaces (g, pal, surfaceIndex, backdropImage, whole))
            {
                if (whole.toFloat() != physical)
                {
                    const juce::Graphics::ScopedSaveState edges (g);
                    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
                    g.excludeClipRegion (whole);
                    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                    g.drawImageAt (backdropImage, 0, 0);
                }
            }
            else
            {
                drawBackdrop (g, backdropImage, width, height);
            }
        }
        else
        {
            g.reduceClipRegion (openingPath);
            drawSurfaces (g, pal, surfaceIndex, {}, {});
            drawBackdrop (g, backdropImage, width, height);
        }
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

        // The back wall's outline and the four edges from the opening to the back wall.
        const auto& back = faces[kFaceBack];
        juce::Path edges;
        for (size_t k = 0; k < 4; ++k)
        {
            edges.startNewSubPath ((float) back[k].x, (float) back[k].y);
            edges.lineTo ((float) back[(k + 1) % 4].x, (float) back[(k + 1) % 4].y);
            edges.startNewSubPath ((float) o[k].x, (float) o[k].y);
            edges.lineTo ((float) back[k].x, (float) back[k].y);
        }
        g.setColour (juce::Colours::black.withAlpha (0.16f));
        g.strokePath (edges, juce::PathStrokeType (2.4f));
        g.setColour (juce::Colours::black.withAlpha (0.22f));
        g.strokePath (edges, juce::PathStrokeType (1.0f));

        if (! held)
        {
            static constexpr int kTintFaces[] = { kFaceLeft, kFaceRight, kFaceCeiling, kFaceBack };
            for (size_t i = 0; i < 4; ++i)
                if (faceHighlight[i] > 0.001f)
                {
                    g.setColour (pal.accent.withAlpha (0.12f * faceHighlight[i]));
                    g.fillPath (quadPath (faces[(size_t) kTintFaces[i]]));
                }
        }

        if (showReflections && ! held)
            drawRays (g, pal);
        drawFigures (g, pal);
    }

    if (held)
        g.fillAll (pal.background.withAlpha (0.9f));
    else
        drawTexts (g, pal);
    updateHandleTargets();
}

void RoomView::Impl::drawBackdrop (juce::Graphics& g, const juce::Image& image, float width, float height)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, { 0.0f, 0.0f, width, height }, juce::RectanglePlacement::stretchToFit);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
}

void RoomView::Impl::animateHighlights()
{
    const double t = now();
    const double dt = lastHighlightTime < 0.0 ? 0.0 : std::max (0.0, t - lastHighlightTime);
    lastHighlightTime = t;

    const int active = dragging() ? dragKind : hoverKind;
    const auto either = [this] (std::initializer_list<int> kinds) {
        for (int k : kinds)
            if (hoverKind == k || dragKind == k)
                return true;
        return false;
    };

    bool moving = false;
    const auto step = [&] (float& amount, float target) {
        if (reducedMotion)
            amount = target;
        else if (amount < target)
            amount = std::min (target, amount + (float) (dt / 80.0));
        else if (amount > target)
            amount = std::max (target, amount - (float) (dt / 150.0));
        moving = moving || amount != target;
    };

    for (int i = 0; i < 4; ++i)
    {
        const int kind = kLeftWall + i;
        float target = 0.0f;
        if (! held && active == kind)
            target = dragKind == kind ? 1.0f : 0.58f;
        step (faceHighlight[(size_t) i], target);
    }
    step (listenerGlow, ! held && either ({ kListener, kListenerHeight, kFloor }) ? 1.0f : 0.0f);
    step (sourceGlow, ! held && either ({ kSource, kSourceHeight }) ? 1.0f : 0.0f);

    if (moving)
        view.repaint();
}
} // namespace qv::room::ui
