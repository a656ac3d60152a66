/*
 * Builds the settings card and ties each control to the RoomPreferences store. Every user change
 * writes the store first and then calls onPreferencesChanged through preferenceWritten, so the
 * owner always reads the new value. refresh() pulls every value back from the store and repaints
 * only controls whose state differs. resized() computes the layout values (themeBottom, unitsTop,
 * noteY, unitsDividerY, contentHeight) that paint() and hitTest() read; setSize in the constructor
 * runs it once before the first paint.
 */
#include "ui/SettingsPopover.h"

#include "plugin/Preferences.h"
#include "ui/FloatingCard.h"
#include "ui/Fonts.h"
#include "ui/Glyphs.h"
#include "ui/PaletteProvider.h"

#include <cmath>

namespace qv::room::ui
{
namespace
{
constexpr int kMargin = 12;
constexpr int kChipTop = 33;
constexpr int kChipHeight = 28;
constexpr int kChipGap = 6;
constexpr int kChipRowStep = 34;
constexpr int kRowHeight = 32;
constexpr float kChipFontHeight = 11.5f;

// Owner hooks may be left unassigned; an empty std::function is skipped rather than called.
void callIfSet (const std::function<void()>& f)
{
    if (f)
        f();
}
} // namespace

SettingsPopover::Content::Content()
    : mutedRow ("Muted " + colourWord() + "s", false),
      reducedMotionRow ("Reduced motion", false),
      reflectionsRow ("Show reflections", false),
      helpButton ("How the room view works", qv::ui::glyph::none),
      tourButton ("Quick tour", qv::ui::glyph::none),
      unitsSelector ({ "Feet & inches", "Meters" }, { 92, 58 }, 11.5f)
{
    // One chip per theme, in index order; chip->index is what selectTheme stores and what refresh
    // compares with the stored theme.
    for (int i = 0; i < qv::ui::kNumThemes; ++i)
        chips.push_back (std::make_unique<ThemeChip> (i, qv::ui::kThemeNames[i]));
}

SettingsPopover::SettingsPopover() : content (std::make_unique<Content>())
{
    auto& c = *content;

    // One counter gives the focus order: chips first, then the three toggles, units, help and
    // tour, matching the top-to-bottom layout.
    int order = 1;
    for (auto& chip : c.chips)
    {
        chip->onClick = [this, index = chip->index] { selectTheme (index); };
        chip->setExplicitFocusOrder (order++);
        addAndMakeVisible (*chip);
    }

    // Pairs each toggle with its tooltip and the RoomPreferences setter it drives, so one loop
    // wires all three rows.
    const struct
    {
        ToggleRow& row;
        juce::String tooltip;
        bool (RoomPreferences::*store) (bool);
    } rows[] = {
        { c.mutedRow, "Soften the accent " + colourWord() + "s of every theme.", &RoomPreferences::setMuted },
        { c.reducedMotionRow, "Stop the camera easing and the moving displays.", &RoomPreferences::setReducedMotion },
        { c.reflectionsRow, "Draw the first reflections in the room view.", &RoomPreferences::setShowReflections },
    };
    for (const auto& r : rows)
    {
        r.row.setTooltip (r.tooltip);
        // The member-function pointer is called on the singleton when the row flips; the setter's
        // bool result is not used.
        r.row.onChange = [this, store = r.store] (bool on) {
            (RoomPreferences::instance().*store) (on);
            preferenceWritten();
        };
        r.row.setExplicitFocusOrder (order++);
        addAndMakeVisible (r.row);
    }

    c.unitsSelector.setTitle ("Units");
    c.unitsSelector.setTooltip ("Show room sizes in feet and inches or in meters. The sound is the same either way.");
    c.unitsSelector.setExplicitFocusOrder (order++);
    // Segment 0 maps to imperial and any other segment to metric, the same 0/1 mapping refresh
    // uses.
    c.unitsSelector.onChange = [this] (int segment) {
        RoomPreferences::instance().setUnits (segment == 0 ? locale::Units::imperial : locale::Units::metric);
        preferenceWritten();
    };
    addAndMakeVisible (c.unitsSelector);

    c.helpButton.trailingGlyph = qv::ui::glyph::chevronRight;
    c.helpButton.setTooltip ("What the room view shows, in plain words.");
    c.helpButton.setExplicitFocusOrder (order++);
    c.helpButton.onClick = [this] { callIfSet (onHelp); };
    addAndMakeVisible (c.helpButton);

    c.tourButton.trailingGlyph = qv::ui::glyph::chevronRight;
    c.tourButton.setTooltip ("A short guide to the room, Mix and EQ.");
    c.tourButton.setExplicitFocusOrder (order++);
    c.tourButton.onClick = [this] { callIfSet (onQuickTour); };
    addAndMakeVisible (c.tourButton);

    setTitle ("Settings");
    setSize (kWidth, kHeight);
    refresh();
}

SettingsPopover::~SettingsPopover() = default;

void SettingsPopover::preferenceWritten()
{
    callIfSet (onPreferencesChanged);
}

// Writes the theme, then refreshes so the chip markers move, and only then tells the owner.
void SettingsPopover::selectTheme (int index)
{
    RoomPreferences::instance().setTheme (index);
    refresh();
    preferenceWritten();
}

void SettingsPopover::refresh()
{
    auto& prefs = RoomPreferences::instance();
    auto& c = *content;

    const int theme = prefs.getTheme();
    for (auto& chip : c.chips)
    {
        // Only chips whose selection changes are re-described and repainted; the "Selected"
        // description marks the current theme for accessibility clients.
        const bool selected = chip->index == theme;
        if (selected != chip->selected)
        {
            chip->selected = selected;
            chip->setDescription (selected ? "Selected" : "");
            chip->repaint();
        }
    }

    const struct
    {
        ToggleRow& row;
        bool on;
    } rows[] = { { c.mutedRow, prefs.getMuted() },
                 { c.reducedMotionRow, prefs.getReducedMotion() },
                 { c.reflectionsRow, prefs.getShowReflections() } };
    // Same compare-before-write as the chips, so a refresh with nothing changed repaints no row.
    for (const auto& r : rows)
    {
        if (r.row.on != r.on)
        {
            r.row.on = r.on;
            r.row.repaint();
        }
    }

    // setSelected does not report, so no onChange fires and nothing is written back to the store;
    // it also does not repaint, hence the explicit repaint.
    c.unitsSelector.setSelected (prefs.getUnits() == locale::Units::imperial ? 0 : 1);
    c.unitsSelector.repaint();
}

void SettingsPopover::resized()
{
    auto& c = *content;
    const int w = getWidth();

    // Chips flow left to right and wrap to a new row when one would pass the right margin.
    const auto font = qv::ui::makeUiFont (kChipFontHeight, false);
    int x = kMargin, rowY = kChipTop;
    bool firstInRow = true;
    for (auto& chip : c.chips)
    {
        // Chip width is the measured name plus 31 px of padding, rounded up.
        const int chipWidth = (int) std::ceil (qv::ui::textWidth (font, chip->name)) + 31;
        // The first chip of a row is placed even if too wide, so a long name never leaves an empty
        // row. With w = 260 a chip wraps when x + chipWidth > 248.
        if (! firstInRow && x + chipWidth > w - kMargin)
        {
            x = kMargin;
            rowY += kChipRowStep;
        }
        chip->setBounds (x, rowY, chipWidth, kChipHeight);
        x += chipWidth + kChipGap;
        firstInRow = false;
    }
    // The divider under the theme block sits 40 px below the last chip row's top; the toggles
    // start 5 px below that divider.
    c.themeBottom = rowY + 40;

    int y = rowY + 45;
    for (auto* row : { &c.mutedRow, &c.reducedMotionRow, &c.reflectionsRow })
    {
        row->setBounds (kMargin, y, w - 2 * kMargin, kRowHeight);
        y += kRowHeight;
    }

    c.unitsTop = y;
    // Right aligned: 260 - 162 = 98, plus width 150 ends at 248, the right margin.
    c.unitsSelector.setBounds (w - 162, c.unitsTop + 3, 150, 26);
    c.noteY = c.unitsTop + 38;
    c.unitsDividerY = c.unitsTop + 64;

    c.helpButton.setBounds (kMargin, c.unitsTop + 75, w - 2 * kMargin, 28);
    c.tourButton.setBounds (kMargin, c.helpButton.getBottom() + 8, w - 2 * kMargin, 28);
    // Clamped to the component height; paint draws the card only this tall and hitTest rejects
    // points below it.
    c.contentHeight = std::min (c.tourButton.getBottom() + 12, getHeight());
}

bool SettingsPopover::hitTest (int, int y)
{
    // Only y matters: points below the card return false, so JUCE passes those clicks to
    // components behind the popover.
    return y < content->contentHeight;
}

void SettingsPopover::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto& c = *content;
    const int w = getWidth();

    // Only the card area is filled; the rest of the component stays transparent.
    paintFloatingCard (g, pal, w, c.contentHeight);
    drawCardCaption (g, pal, "Theme", { 12, 12, 200, 13 });

    g.setColour (pal.hairline);
    g.fillRect (kMargin, c.themeBottom, w - 2 * kMargin, 1);

    g.setColour (pal.text.withAlpha (0.92f));
    g.setFont (qv::ui::makeUiFont (12.0f, false));
    g.drawText ("Units", juce::Rectangle<int> (12, c.unitsTop, 80, 32), juce::Justification::centredLeft, true);

    g.setColour (pal.textMuted);
    g.setFont (qv::ui::makeUiFont (11.5f, false));
    g.drawText ("Saved for you, not in the session.", juce::Rectangle<int> (12, c.noteY, w - 24, 16),
                juce::Justification::centredLeft, true);

    g.setColour (pal.hairline);
    g.fillRect (kMargin, c.unitsDividerY, w - 2 * kMargin, 1);
}
} // namespace qv::room::ui
