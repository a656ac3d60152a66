// The readout card: its texts, its place beside the node, its fade, its rows and its chips.

#include "EqTestSupport.h"

namespace
{
using namespace qv::room::ui; // field numbers, texts

using EqReadout = qv::test::EqOverlayFixture;

TEST (EqReadoutTexts, FrequenciesAndGainsReadAsTheCardShowsThem)
{
    const std::pair<double, const char*> frequencies[] = {
        { 80.0, "80 Hz" }, { 999.4, "999 Hz" }, { 999.99994, "1.0 kHz" }, { 1000.0, "1.0 kHz" }, { 1500.0, "1.5 kHz" }, { 2345.0, "2.35 kHz" },
        { 9999.0, "10.0 kHz" }, { 12345.0, "12 kHz" }, { 10.0, "10 Hz" },
    };
    // Values that round across a boundary take the larger unit: 999.99994 Hz reads 1.0 kHz, and
    // 9999 Hz reads 10.0 kHz. Above 10 kHz, 12345 Hz loses its decimals.
    for (const auto& [hz, text] : frequencies)
        EXPECT_EQ (formatBandFrequency (hz), text) << hz;

    // Gains keep one decimal and an explicit plus sign; both ±0.04 round to an unsigned 0.0 dB.
    const std::pair<double, const char*> gains[] = { { 3.5, "+3.5 dB" }, { -2.0, "-2.0 dB" }, { 0.04, "0.0 dB" }, { -0.04, "0.0 dB" } };
    for (const auto& [db, text] : gains)
        EXPECT_EQ (formatBandGain (db), text) << db;
}

TEST_F (EqReadout, RowsFollowTheBandType)
{
    const struct
    {
        int type;
        const char* rows;
    } cases[] = {
        { 0, "1.2 kHz|+3.0 dB|Q 0.71|Bell" },          { 1, "1.2 kHz|+3.0 dB|Low shelf" },
        { 3, "1.2 kHz|Q 0.71|24 dB/oct|Low cut" },      { 5, "1.2 kHz|Q 0.71|Notch" },
    };
    // The rows depend on the type: a bell shows frequency, gain, Q and name, and a shelf drops Q.
    // A cut drops gain and adds the slope, and a notch keeps only frequency, Q and name.
    for (const auto& c : cases)
    {
        setBand (1, c.type, 1200.0, 3.0, 0.71, 24.0);
        overlay->selectBand (1);
        overlay->refresh();
        const auto layout = impl().layoutReadout();
        ASSERT_TRUE (layout.valid);
        juce::StringArray rows;
        for (int i = 0; i < layout.rowCount; ++i)
            rows.add (layout.rows[(size_t) i].text);
        EXPECT_EQ (rows.joinIntoString ("|"), c.rows);
    }
    // Band index 0 is described as band 1; a bypassed band ends with "bypassed".
    setBand (0, 3, 80.0, 0.0, 0.71, 24.0, true);
    EXPECT_EQ (impl().describeBand (0), "EQ band 1, 80 Hz, Q 0.71, 24 dB/oct, Low cut, bypassed");
}

TEST_F (EqReadout, TheCardSwitchesSidesWithHysteresisAndStaysInsideThePlot)
{
    const float right = impl().plotBounds.getRight();
    // Puts band 0 at the frequency drawn the given number of pixels left of the plot's right edge.
    const auto placeAt = [&] (float distanceFromRight) {
        setBand (0, 0, impl().xToFrequency (right - distanceFromRight), 3.0);
        return impl().layoutReadout();
    };
    setBand (0, 0, 1000.0, 3.0);
    overlay->selectBand (0);
    overlay->refresh();

    // At 200 px from the edge the card sits right of the node, its left edge 32 px from the node.
    auto layout = placeAt (200.0f);
    EXPECT_FALSE (layout.onLeft);
    EXPECT_NEAR (layout.card.getX(), layout.node.x + 32.0f, 1.0e-3);
    // The side depends on the previous call. Going right, the card flips to the left below 160 px
    // (161 stays, 159 flips). It flips back only beyond 184 px (183 stays left, 185 flips).
    EXPECT_FALSE (placeAt (161.0f).onLeft);
    layout = placeAt (159.0f);
    EXPECT_TRUE (layout.onLeft);
    EXPECT_NEAR (layout.card.getRight(), layout.node.x - 32.0f, 1.0e-3);
    EXPECT_TRUE (placeAt (183.0f).onLeft);
    EXPECT_FALSE (placeAt (185.0f).onLeft);

    // At the plot's corners the card stays inside it, its pointer at least 10 px from a corner.
    const auto plot = impl().plotBounds;
    // The frequency and gain extremes; ±30 dB widens the range so the node sits on the plot's top
    // or bottom edge.
    for (const auto& [hz, gain] : { std::pair { 10.0, 30.0 }, { 10.0, -30.0 }, { 22800.0, 30.0 }, { 22800.0, -30.0 } })
    {
        SCOPED_TRACE (juce::String (hz) + " " + juce::String (gain));
        setBand (0, 0, hz, gain);
        layout = impl().layoutReadout();
        EXPECT_TRUE (plot.contains (layout.card)) << layout.card.toString();
        // The outline includes the pointer; only its vertical extent is checked, with a 1e-3
        // tolerance.
        const auto outline = layout.outline.getBounds();
        EXPECT_GE (outline.getY(), plot.getY() - 1.0e-3f);
        EXPECT_LE (outline.getBottom(), plot.getBottom() + 1.0e-3f);
    }
}

TEST_F (EqReadout, TheCardFadesFrom700To850Ms)
{
    setBand (0, 0, 1000.0, 3.0);
    overlay->selectBand (0);
    overlay->refresh();
    EXPECT_EQ (impl().readoutBand, 0);
    EXPECT_EQ (impl().cardAlpha, 1.0f);

    const std::pair<double, float> ages[] = { { 700.0, 1.0f }, { 775.0, 0.5f }, { 850.0, 0.0f } };
    // age accumulates, so the clock moves by 700, then 75, then 75 ms. The fade is linear: 775 ms
    // is halfway, so alpha is 0.5.
    double age = 0.0;
    for (const auto& [at, alpha] : ages)
    {
        clock.advanceBy (at - age);
        age = at;
        overlay->refresh();
        EXPECT_NEAR (impl().cardAlpha, alpha, 1.0e-4) << at;
    }
    // A faded card is out of the hit test.
    const auto layout = impl().layoutReadout();
    EXPECT_EQ (impl().hitTest ({ layout.buttonX, layout.removeButtonY }).first, EqHitKind::emptyPlot);

    // Reduced motion: gone at once after 700 ms.
    overlay->setReducedMotion (true);
    // Deselecting and reselecting restarts the card's age at the current clock.
    overlay->selectBand (-1);
    overlay->selectBand (0);
    overlay->refresh();
    EXPECT_EQ (impl().cardAlpha, 1.0f);
    // Past 700 ms the card drops from 1 to 0 with no fade.
    clock.advanceBy (701.0);
    overlay->refresh();
    EXPECT_EQ (impl().cardAlpha, 0.0f);
}

TEST_F (EqReadout, TheSlopeChipStepsTheCutsSlopes)
{
    setBand (2, 3, 200.0, 0.0, 0.71, 12.0);
    overlay->selectBand (2);
    overlay->refresh();
    // The band starts at a 12 dB/oct slope.
    juce::StringArray slopes { juce::String (value (2, fieldSlope)) };
    for (int i = 0; i < 6; ++i)
    {
        const auto layout = impl().layoutReadout();
        const auto* row = layout.findRow (3);
        ASSERT_NE (row, nullptr);
        // findRow (3) must return the row whose centre the hit test reports as the slope chip.
        ASSERT_EQ (impl().hitTest (row->bounds.getCentre()).first, EqHitKind::slopeChip);
        clickAt (row->bounds.getCentre());
        slopes.add (juce::String (value (2, fieldSlope)));
        // The clicks are a second apart, the same gap undoSteps waits before counting. The six
        // clicks count as six undo steps.
        clock.advanceBy (1000.0);
    }
    // The slopes step through 12, 18, 24, 30, 36 and 48, then wrap to 12.
    EXPECT_EQ (slopes.joinIntoString (" "), "12 18 24 30 36 48 12");
    EXPECT_EQ (undoSteps(), 6);
    // An off-list slope goes to the next larger step, and one below the list goes to 12.
    EXPECT_EQ (eq::nextSlope (42.0), 48.0);
    EXPECT_EQ (eq::nextSlope (5.0), 12.0);
}

TEST_F (EqReadout, TheCardsBypassButtonTogglesTheBand)
{
    setBand (0, 0, 1000.0, 3.0);
    overlay->selectBand (0);
    overlay->refresh();
    const auto layout = impl().layoutReadout();
    clickAt ({ layout.buttonX, layout.bypassButtonY });
    // Bypass is a field of its own: the band is bypassed while fieldOn stays 1.
    EXPECT_EQ (value (0, fieldBypass), 1.0f);
    EXPECT_EQ (value (0, fieldOn), 1.0f);
    EXPECT_EQ (undoSteps(), 1);
}

TEST (EqReadoutGlyph, ThePowerSymbolFillsItsBox)
{
    const auto glyph = makePowerGlyph().getBounds();
    EXPECT_NEAR (glyph.getCentreX(), 8.0f, 0.05f);
    EXPECT_NEAR (glyph.getY(), 2.96f - 0.65f, 0.2f); // the stem's rounded end
    // The bottom is expected at 8.96 + 4.8 + 0.65 = 14.41, within 0.05; the top is checked more
    // loosely, within 0.2.
    EXPECT_NEAR (glyph.getBottom(), 8.96f + 4.8f + 0.65f, 0.05f);
}
} // namespace
