/*
 * Turns linear peak values into displayed dB levels and hold marks for an input and an output bar.
 * setLevels derives the elapsed time from the clock, capped at kLongestStepS, and passes it to
 * update. update runs once per channel through a Channel of references to that channel's fields,
 * so one routine serves both. paint only reads the shown values and draws each bar through
 * drawMeterBar.
 */
#include "ui/MeterPair.h"

#include "ui/Clock.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

#include <cmath>

namespace qv::room::ui
{
MeterPair::MeterPair()
{
    setTooltip ("Input and output peak levels.");
}

// Updates one channel and reports whether a shown value moved by more than 0.05 dB.
bool MeterPair::update (Channel c, float peak, double now, double dtS, bool reduced)
{
    float x = std::isfinite (peak) ? std::max (peak, 0.0f) : 0.0f;
    if (! reduced && x < c.level)
        x = dtS <= 0.0 ? c.level : std::max (x, c.level * (float) std::pow (10.0, -dtS)); // 20 dB per second
    c.level = x;
    // Anything under 1e-5, which is -100 dB, shows as the floor.
    const float db = x > 0.00001f ? 20.0f * std::log10 (x) : kFloorDb;

    float hold = kFloorDb;
    if (reduced)
    {
        c.peakDb = kFloorDb;
        c.peakTime = 0.0;
    }
    else
    {
        // The hold falls only after kHoldMs. A -6 dB peak read 2000 ms later has been falling for
        // 500 ms and sits at -6 - 10 = -16 dB, and any new level at or above that replaces it.
        const double heldFor = now - c.peakTime - kHoldMs;
        hold = c.peakDb - (heldFor > 0.0 ? (float) (kReleaseDbPerS * heldFor / 1000.0) : 0.0f);
        if (db >= hold)
        {
            c.peakDb = hold = db;
            c.peakTime = now;
        }
    }

    if (std::abs (db - c.shownDb) > 0.05f || std::abs (hold - c.shownHoldDb) > 0.05f)
    {
        c.shownDb = db;
        c.shownHoldDb = hold;
        return true;
    }
    return false;
}

void MeterPair::setLevels (float inputPeak, float outputPeak, bool reduced)
{
    const double now = nowMs();
    // The first call, or a clock that went backwards, gives dt 0, so nothing decays. A 2 s gap is
    // capped at 0.5 s, a fall of at most 10 dB.
    const double dt = lastUpdateTime > 0.0 && now >= lastUpdateTime ? std::min ((now - lastUpdateTime) / 1000.0, kLongestStepS)
                                                                    : 0.0;
    // A change of reduced-motion mode repaints even if no level moved.
    bool changed = reduced != reducedMotion;
    lastUpdateTime = now;
    reducedMotion = reduced;

    changed |= update ({ inLevel, shownInDb, shownInHoldDb, inPeakDb, inPeakTime }, inputPeak, now, dt, reduced);
    changed |= update ({ outLevel, shownOutDb, shownOutHoldDb, outPeakDb, outPeakTime }, outputPeak, now, dt, reduced);
    if (changed)
        repaint();
}

void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> area, const qv::ui::Palette& pal, float level, float hold,
                   float lo, float hi)
{
    const auto& theme = pal.theme;
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (hi > lo)
    {
        // Fill fraction within lo..hi: -15 dB on -60..0 fills 0.75 of the height.
        const float f = juce::jlimit (0.0f, 1.0f, (level - lo) / (hi - lo));
        if (f > 0.0f)
        {
            const float fh = std::min (h, h * f);
            g.setGradientFill (juce::ColourGradient (theme.focus.brighter (0.2f), x, y, theme.focus.darker (0.25f), x, y + h,
                                                     false));
            g.fillRoundedRectangle (x, y + h - fh, w, fh, 1.5f);
        }
    }
    if (level >= hi)
    {
        g.setColour (theme.warning);
        g.fillRoundedRectangle (x, y, w, 3.0f, 1.0f);
    }
    if (hold > lo)
    {
        const float hf = hi > lo ? juce::jlimit (0.0f, 1.0f, (hold - lo) / (hi - lo)) : 0.0f;
        // Keeps the 2 px hold line inside the bar, even at full scale.
        const float yh = juce::jlimit (y, y + h - 2.0f, y + h - h * hf - 1.0f);
        g.setColour (hold >= hi ? theme.warning : theme.focus.brighter (0.45f));
        g.fillRect (x, yh, w, 2.0f);
    }
}

void MeterPair::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto& theme = pal.theme;
    for (int column = 0; column < 2; ++column)
    {
        // Two 22 px columns with bars centred at x 11 and 33.
        const float cx = 11.0f + 22.0f * (float) column, left = cx - 11.0f;
        const float level = column == 0 ? shownInDb : shownOutDb;
        const float hold = reducedMotion ? kFloorDb : (column == 0 ? shownInHoldDb : shownOutHoldDb);

        g.setColour (theme.textMuted);
        g.setFont (qv::ui::uiFont (10.5f).withExtraKerningFactor (0.06f));
        g.drawFittedText (column == 0 ? "IN" : "OUT", juce::Rectangle<float> (left, 0.0f, 22.0f, 12.0f).toNearestInt(),
                          juce::Justification::centred, 1, 0.9f);

        // Both values at the -100 floor count as silent, and the whole bar is then drawn at half
        // opacity.
        const bool silent = level <= -99.0f && hold <= -99.0f;
        if (silent)
            g.beginTransparencyLayer (0.5f);
        g.setColour (theme.surface);
        g.fillRoundedRectangle (cx - 3.5f, 16.0f, 7.0f, 62.0f, 2.0f);
        g.setColour (theme.sheen);
        g.drawRoundedRectangle (cx - 3.0f, 16.5f, 6.0f, 61.0f, 2.0f, 1.0f);
        drawMeterBar (g, { cx - 2.5f, 17.0f, 5.0f, 60.0f }, pal, level, hold, -60.0f, 0.0f);
        if (silent)
            g.endTransparencyLayer();
    }
}
} // namespace qv::room::ui
