#pragma once

// The EQ overlay's state and operations, shared by its source files (editing, plot painting,
// readout card) and read by tests. Message thread.

#include "ui/RoomBridge.h"
#include "ui/PaletteProvider.h"
#include "ui/eq/CurveCache.h"
#include "ui/eq/EqBands.h"
#include "ui/eq/EqChips.h"
#include "ui/eq/EqOverlay.h"
#include "ui/eq/SpectrumView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace qv::room::ui
{
enum class EqHitKind : int
{
    none = 0,
    emptyPlot = 1,
    node = 2,
    bypassButton = 3,
    removeButton = 4,
    typeChip = 5,
    slopeChip = 6,
    card = 7
};

enum class DragState : int
{
    idle = 0,
    nodeDrag = 1,    // a node follows the pointer
    pendingAdd = 2,  // a press on the empty plot that adds a band on release
    addCancelled = 3 // the pointer moved 4 px or more after such a press
};

// One text row of the readout card. Kinds: 0 frequency, 1 gain, 2 Q, 3 slope, 4 type.
struct ReadoutRow
{
    int kind = 0;
    juce::String text;
    juce::Rectangle<float> bounds;
};

// The readout card of one band, recomputed whenever it is needed.
struct ReadoutLayout
{
    bool valid = false;
    bool onLeft = false;
    juce::Rectangle<float> card;
    juce::Point<float> node;
    juce::Path outline;
    float buttonX = 0.0f, textRight = 0.0f, bypassButtonY = 0.0f, removeButtonY = 0.0f;
    std::array<ReadoutRow, 5> rows {};
    int rowCount = 0;

    const ReadoutRow* findRow (int kind) const noexcept
    {
        for (int i = 0; i < rowCount; ++i)
            if (rows[(size_t) i].kind == kind)
                return &rows[(size_t) i];
        return nullptr;
    }
};

inline const juce::Colour kBoostGreen { 0xff4ade68 };

// "80 Hz", "1.0 kHz", "2.35 kHz", "12 kHz".
juce::String formatBandFrequency (double hz);
// "+3.5 dB", "-2.0 dB", "0.0 dB" (|g| < 0.05 counts as 0).
juce::String formatBandGain (double db);
// The power symbol on a 16 x 16 box, one filled path.
juce::Path makePowerGlyph();
// "Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Notch".
juce::String bandTypeName (int type);

struct EqOverlay::Impl
{
    static constexpr float kNodeHitRadius = 16.0f;
    static constexpr float kAddCancelDistance = 4.0f;
    static constexpr double kMessageMs = 2500.0;
    static constexpr double kAddedBandGuardMs = 600.0;
    static constexpr float kCardWidth = 128.0f, kCardHeight = 84.0f;
    static constexpr double kCardHoldMs = 700.0, kCardFadeMs = 150.0;
    static constexpr int kSpectrumHz = 60;

    // A juce::Timer running one function.
    struct SpectrumTimer final : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override
        {
            if (callback)
                callback();
        }
    };

    Impl (EqOverlay&, RoomBridge&);

    EqOverlay& owner;
    RoomBridge& bridge;
    juce::RangedAudioParameter* powerParam = nullptr;
    std::array<std::array<juce::String, kNumBandFields>, kNumEqBands> bandIds;
    std::array<std::array<juce::RangedAudioParameter*, kNumBandFields>, kNumEqBands> bandParams {};
    std::array<BandState, kNumEqBands> bands {};
    bool eqOn = true;
    double sampleRate = 48000.0;
    CurveCache curve;

    int selectedBand = -1;
    EqHitKind hoverKind = EqHitKind::none;
    int hoverBand = -1;
    juce::Rectangle<float> plotBounds;

    float topDb = 30.0f, bottomDb = -30.0f;
    float chosenRangeDb = 12.0f, syncedRangeDb = -1.0f, targetRangeDb = 12.0f, easedRangeDb = 12.0f;
    bool easeStarted = false;
    double lastFitTimeMs = -1.0;
    bool reducedMotion = false;
    bool cardOnLeft = false;

    SpectrumView spectrum;
    SpectrumTimer spectrumTimer;
    float lastTraceTop = -1.0f;

    DragState dragState = DragState::idle;
    int dragBand = -1;
    juce::Point<float> pressPoint, grabOffset;
    double pressFrequency = 1000.0, pressGain = 0.0;
    std::unique_ptr<GestureScope> dragScope;

    int lastAddedBand = -1;
    double lastAddedTimeMs = -1.0e9;
    // A press on a card button; a press on the plot within the double-click time of it adds nothing.
    double lastCardButtonMs = -1.0e9;
    // The band a key, wheel or power edit acted on: the card shows it until the pointer moves on.
    int editedBand = -1;

    bool edited = false;
    bool keyFocusVisible = false;
    juce::String message;
    juce::Point<float> messagePoint;
    double messageExpiryMs = 0.0;

    double lastInteractionMs = 0.0;
    float cardAlpha = 1.0f;
    int readoutBand = -1;
    int lastSeenSelection = -2;
    juce::String accessibleDescription;
    bool bypassedLook = false;

    eq::PowerChip powerChip;
    eq::RangeChip rangeChip;

    // ---- Parameters ----
    bool syncFromParameters();
    void setBandValue (int band, int field, double value);
    void setBandFields (int band, std::initializer_list<std::pair<int, double>> fields);
    double maxFrequency() const noexcept { return plotMaxFrequency (sampleRate); }

    // ---- Axis mapping ----
    float frequencyToX (double hz) const noexcept;
    double xToFrequency (float x) const noexcept;
    float dbToY (double db) const noexcept;
    double yToDb (float y) const noexcept;
    juce::Point<float> nodePosition (int band) const noexcept;

    // ---- Hit testing and hover ----
    int nearestNode (juce::Point<float> p) const noexcept;
    std::pair<EqHitKind, int> hitTest (juce::Point<float> p);
    void setHover (EqHitKind kind, int band);

    // ---- Edits ----
    void afterEdit();
    void addBand (juce::Point<float> p);
    void removeBand (int band);
    void toggleBypass (int band);
    void chooseType (int band);
    void stepSlope (int band);
    void togglePower();
    void stepRange();
    void showEditedBand (int band);
    bool handleKey (const juce::KeyPress& key);
    bool handleBandKey (const juce::KeyPress& key);
    double freeFrequency() const;

    // ---- Range ----
    float curvePeakDb() const noexcept;
    bool fitRange (bool force);

    // ---- Card ----
    void updateReadoutBand();
    bool updateCardAlpha();
    ReadoutLayout layoutReadout();

    // ---- Texts and accessibility ----
    juce::String describeBand (int band) const;
    void updateAccessibleDescription();

    // ---- Spectrum ----
    void updateSpectrumTimer();
    void spectrumTick (double nowSeconds);

    // ---- Painting ----
    void paint (juce::Graphics&);
    void drawGrid (juce::Graphics&, const Palette&);
    void drawCurves (juce::Graphics&, const Palette&);
    void drawNodes (juce::Graphics&, const Palette&);
    void drawReadout (juce::Graphics&, const Palette&, const ReadoutLayout&);
    void drawHints (juce::Graphics&, const Palette&, const ReadoutLayout&);
    juce::Path curvePath (const std::array<float, CurveCache::kPoints>& db) const;
};
} // namespace qv::room::ui
