#pragma once

// Impulse responses of the built plug-in, rendered through the test host, measured per octave band
// and set against the design's own targets (decay versus frequency, direct-path geometry).
// [message thread of the test host's Session]

#include "RoomMeasures.h"
#include "TestHost.h"

#include <optional>
#include <string>
#include <vector>

namespace qv::measure
{
// One row of the room table: the plug-in's parameters that change, and the rate.
struct RoomCase
{
    std::string name;
    double widthM = 6.0, depthM = 7.0, heightM = 3.0;
    double decayS = 0.8, lowDecayX = 1.0;
    int surface = 0;     // timber, plaster, masonry, treated
    int mic = 0;         // near-spaced, coincident
    int distanceLaw = 1; // physical, gentle, constant
    double sampleRate = 48000.0;
};

// The whole table: the default room, then one factor changed at a time (sizes, decays, low-decay
// ratios, surfaces, microphone pair, distance laws), each at 44.1, 48 and 96 kHz.
std::vector<RoomCase> fullRoomTable();

// The few rows the test suite renders: default room at 48 and 96 kHz, the coincident pair, a short
// decay at 44.1 kHz and a low-decay ratio of 2.
std::vector<RoomCase> smallRoomTable();

struct BandFigures
{
    double centreHz = 0.0;
    double designDecayS = 0.0; // decayAt of the design at the centre
    double t20S = 0.0, t30S = 0.0, edtS = 0.0; // NaN when the curve does not fall far enough
    double drrDb = 0.0;
    double tailCorrelation = 0.0;
    std::vector<double> edcDb; // left channel, for the plot
};

struct DirectFigures
{
    double measuredSamples = 0.0;
    double geometrySamples = 0.0; // the scene's direct path from source end 0, at the case's rate
    double levelDb = -300.0;
};

struct RoomMeasurement
{
    RoomCase roomCase;
    bool designPlaying = false; // false: the plug-in reported no tail and passed audio through
    double tailSeconds = 0.0;   // reported by the plug-in
    double measuredTailS = 0.0; // where the broadband decay curve reaches -60 dB (or the render's end)
    bool allFinite = true;
    double peakDb = -300.0;
    double broadbandCorrelation = 0.0;
    std::vector<DirectFigures> direct; // per output channel
    std::vector<BandFigures> bands;
    std::vector<std::vector<float>> impulseResponse; // per output channel
};

// Renders the impulse response of one case (left input only: source end 0; mix 100 %, direct at
// 0 dB, user equaliser off) and measures it. Empty with a message when the plug-in cannot be loaded.
std::optional<RoomMeasurement> measureRoom (const std::string& bundlePath, const RoomCase& roomCase, std::string& error);

// Peak output (dBFS) at the default settings for a full-scale impulse and for full-scale pink
// noise (peak 1) over `seconds`, both inputs fed.
struct DefaultPeaks
{
    double impulsePeakDb = -300.0;
    double pinkNoisePeakDb = -300.0;
    bool allFinite = true;
};
std::optional<DefaultPeaks> measureDefaultPeaks (const std::string& bundlePath, double seconds, std::string& error);

// One line per band and case, tab separated, with a header.
std::string formatTable (const std::vector<RoomMeasurement>& rows);
} // namespace qv::measure
