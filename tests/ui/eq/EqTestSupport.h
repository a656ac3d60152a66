/*
 * Gives the EQ overlay tests a RoomProcessor, a RoomBridge over it and an EqOverlay built from
 * that bridge. The processor's history reads the same ManualClock the tests advance, so the timing
 * of edits follows advanceBy. writeBand sets every field of a band through the bridge as
 * automation would; setBand adds a refresh so the overlay reads them. press, drag, release and
 * clickAt send synthetic mouse events straight to the overlay. undoSteps counts undo steps by
 * undoing them all, so it leaves the history empty and the parameters back where they started.
 */
#pragma once

// A real processor with the EQ overlay at the panel's size (1076 x 452, plot 16, 50, 1014, 372) on a
// manual clock, and the synthetic input the overlay's tests drive it with. Message thread.

#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/Clock.h"
#include "ui/RoomBridge.h"
#include "ui/eq/EqOverlay.h"
#include "ui/eq/EqOverlayImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qv::test
{
// What a host sees of the processor: gestures per parameter index and state-changed notices.
struct HostView final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only notices flagged as non-parameter state count; parameter changes arrive through the
        // other callbacks.
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    // Keyed by parameter index, each entry counting that parameter's gestures.
    std::map<int, int> begins, ends;
    int stateChanges = 0;
};

struct EqOverlayFixture : ::testing::Test
{
    using EqOverlay = qv::room::ui::EqOverlay;

    PreferencesSandbox sandbox;
    qv::room::ui::ManualClock clock { 10000.0 };
    qv::room::RoomProcessor processor;
    std::unique_ptr<qv::room::ui::RoomBridge> bridge;
    std::unique_ptr<EqOverlay> overlay;

    void SetUp() override
    {
        // Edits are timed by the manual clock, so clock.advanceBy controls how they group into
        // undo steps.
        processor.getHistory().setClock ([this] { return clock.now(); });
        bridge = std::make_unique<qv::room::ui::RoomBridge> (processor);
        makeOverlay();
    }
    void TearDown() override
    {
        // The overlay was built from *bridge, so it goes first.
        overlay.reset();
        bridge.reset();
    }

    void makeOverlay()
    {
        // The old overlay is destroyed before the new one is built on the same bridge.
        overlay.reset();
        overlay = std::make_unique<EqOverlay> (*bridge);
        overlay->setBounds (0, 0, 1076, 452);
    }

    EqOverlay::Impl& impl() { return overlay->getImpl(); }

    // band is 0-based here while bandParamId takes 1-based numbers: band 0 maps to band 1's id,
    // and field indexes kBandFields.
    static juce::String id (int band, int field) { return qv::room::bandParamId (band + 1, qv::room::kBandFields[(size_t) field]); }
    float value (int band, int field) const { return bridge->getParameterValue (id (band, field)); }

    // A band written straight to its parameters (as automation would), then a refresh.
    void setBand (int band, int type, double hz, double gainDb = 0.0, double q = 0.71, double slope = 12.0, bool bypass = false)
    {
        writeBand (band, type, hz, gainDb, q, slope, bypass);
        overlay->refresh();
    }
    // Writes without a refresh, so a test can move the clock between the write and the overlay
    // reading it.
    void writeBand (int band, int type, double hz, double gainDb = 0.0, double q = 0.71, double slope = 12.0, bool bypass = false)
    {
        using namespace qv::room::ui;
        bridge->setParameterValue (id (band, fieldType), (float) type);
        bridge->setParameterValue (id (band, fieldFrequency), (float) hz);
        bridge->setParameterValue (id (band, fieldGain), (float) gainDb);
        bridge->setParameterValue (id (band, fieldQ), (float) q);
        bridge->setParameterValue (id (band, fieldSlope), (float) slope);
        bridge->setParameterValue (id (band, fieldBypass), bypass ? 1.0f : 0.0f);
        // The band is always switched on, whatever the other arguments.
        bridge->setParameterValue (id (band, fieldOn), 1.0f);
    }

    void press (juce::Point<float> p, int clicks = 1, juce::ModifierKeys extra = {})
    {
        // The left button is ORed into any extra modifiers, so every press reads as a left-button
        // press.
        overlay->mouseDown (mouseEventAt (*overlay, p, juce::ModifierKeys (extra.getRawFlags() | juce::ModifierKeys::leftButtonModifier), clicks));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys extra = {})
    {
        overlay->mouseDrag (mouseEventAt (*overlay, p, juce::ModifierKeys (extra.getRawFlags() | juce::ModifierKeys::leftButtonModifier)));
    }
    // Sends no modifiers, as a button-up would.
    void release (juce::Point<float> p, int clicks = 1) { overlay->mouseUp (mouseEventAt (*overlay, p, {}, clicks)); }
    void clickAt (juce::Point<float> p, int clicks = 1)
    {
        press (p, clicks);
        release (p, clicks);
    }
    // Returns whether the overlay consumed the key.
    bool key (int code, int mods = 0) { return overlay->keyPressed (keyPress (code, mods)); }

    // Closes any coalesced edit, then counts the undo steps by undoing them all.
    int undoSteps()
    {
        // The clock moves 1000 ms and any edit still open is closed, so it is counted as a step.
        clock.advanceBy (1000.0);
        bridge->closeCoalescedEdit();
        int steps = 0;
        // undo returns false once the history is empty; each true is one step.
        while (processor.undo())
            ++steps;
        return steps;
    }
};
} // namespace qv::test
