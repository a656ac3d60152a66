#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
// The input and output peak meters: two thin bars over -60..0 dB that rise at once and fall
// 20 dB per second, a hold line that stays 1.5 s before falling, a clip cap at 0 dB, and half
// opacity while both are silent. Times come from the editor's clock (Clock.h). Repaints only when
// a shown value moves by more than 0.05 dB. Message thread.
class MeterPair final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float kFloorDb = -100.0f;
    static constexpr float kReleaseDbPerS = 20.0f;
    static constexpr double kHoldMs = 1500.0;
    static constexpr double kLongestStepS = 0.5;

    MeterPair();

    // The largest sample magnitudes since the previous call, linear; non-finite counts as silence.
    void setLevels (float inputPeak, float outputPeak, bool reducedMotion);

    float getShownDb (int channel) const noexcept { return channel == 0 ? shownInDb : shownOutDb; }
    float getShownHoldDb (int channel) const noexcept { return channel == 0 ? shownInHoldDb : shownOutHoldDb; }

    void paint (juce::Graphics&) override;

private:
    struct Channel
    {
        float& level;
        float& shownDb;
        float& shownHoldDb;
        float& peakDb;
        double& peakTime;
    };
    bool update (Channel, float peak, double now, double dtS, bool reduced);

    float inLevel = 0.0f, outLevel = 0.0f;
    float shownInDb = kFloorDb, shownOutDb = kFloorDb;
    float shownInHoldDb = kFloorDb, shownOutHoldDb = kFloorDb;
    float inPeakDb = kFloorDb;
    double inPeakTime = 0.0;
    float outPeakDb = kFloorDb;
    double outPeakTime = 0.0;
    double lastUpdateTime = 0.0;
    bool reducedMotion = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterPair)
};

// One bar into `area`: level fill, clip cap at `hiDb`, hold line.
void drawMeterBar (juce::Graphics&, juce::Rectangle<float> area, const qv::ui::Palette&, float levelDb, float holdDb,
                   float loDb, float hiDb);
} // namespace qv::room::ui
