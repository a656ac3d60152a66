/*
 * Measures the plug-in's rooms through the test host and sets each response's figures against the
 * room's design. For each case, measureRoom loads the bundle with the case's parameters through
 * loadWith and sends one left-input impulse through run. From the response it derives direct-sound
 * arrival, the broadband tail, and per-octave decay times, EDT, direct-to-reverberant ratio and
 * channel correlation. caseDefOf rebuilds the design from the same settings to give the expected
 * decays and direct-path delays. measureDefaultPeaks checks output peaks at default settings, and
 * formatTable turns the measurements into tab-separated rows.
 */
#include "RoomMeasurement.h"

#include "design/AirAbsorption.h"
#include "design/CaseDef.h"
#include "design/PositionMaps.h"
#include "design/SceneGeometry.h"
#include "settings/EngineParams.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>

namespace qv::measure
{
namespace
{
namespace design = qv::rvb::room::design;

// Every load, prepare and process call uses this block size, and run cuts input into blocks of it.
constexpr int kBlock = 512;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The plug-in's own defaults for the positions it keeps in metres (as the host stores them).
constexpr float kSourceXM = -0.324f, kSourceYM = 5.676f, kSourceHeightM = 1.5f;
// caseDefOf converts these to unit positions per case, so every room uses the same metre positions
// whatever its size.
constexpr float kListenerXM = 0.54f, kListenerYM = 2.476f, kListenerHeightM = 1.62f;

// The case as the processor hands it to the solver.
design::cp::CaseDef caseDefOf (const RoomCase& c)
{
    // Only the case's fields and these positions are set; the rest keeps EngineParams' defaults.
    // Quantising runs before makeCaseDef, so every expected figure comes from the quantised
    // settings.
    qv::room::EngineParams e;
    e.widthM = c.widthM;
    e.depthM = c.depthM;
    e.heightM = c.heightM;
    e.decayS = c.decayS;
    e.lowDecayX = c.lowDecayX;
    e.surface = c.surface;
    e.sourceX = design::positionToUnitX (kSourceXM, c.widthM);
    e.sourceY = design::positionToUnitY (kSourceYM, c.depthM);
    e.sourceZ = design::positionToUnitZ (kSourceHeightM, c.heightM);
    e.listenerX = design::positionToUnitX (kListenerXM, c.widthM);
    e.listenerY = design::positionToUnitY (kListenerYM, c.depthM);
    e.listenerZ = design::positionToUnitZ (kListenerHeightM, c.heightM);
    e.mic = c.mic;
    e.distanceLaw = c.distanceLaw;
    return design::cp::makeCaseDef (design::cp::quantiseEngineParams (e));
}

double designDecayAt (const design::cp::CaseDef& c, double hz)
{
    return design::decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset);
}

std::unique_ptr<testhost::HostedPlugin> loadWith (const std::string& bundle, double rate,
                                                  const std::vector<std::pair<std::string, double>>& params,
                                                  std::string& error)
{
    // Each failure returns null with error filled: by load, by the layout check here, or by
    // setPlain for the first value it rejects.
    auto plugin = testhost::HostedPlugin::load (bundle, rate, kBlock, error);
    if (plugin == nullptr)
        return nullptr;
    if (! plugin->setLayout (2, 2))
    {
        error = "the plug-in refuses 2 in / 2 out";
        return nullptr;
    }
    for (const auto& [id, value] : params)
        if (! plugin->setPlain (id, value, error))
            return nullptr;
    // Parameter changes reach the plug-in with a block; preparing again then designs the room
    // synchronously, so the response starts with the right design instead of a cross-fade to it.
    plugin->prepare (rate, kBlock);
    std::vector<std::vector<float>> silence (2, std::vector<float> (kBlock, 0.0f));
    plugin->process (silence);
    plugin->release();
    plugin->prepare (rate, kBlock);
    return plugin;
}

// Runs the input through in blocks; returns the output per channel.
std::vector<std::vector<float>> run (testhost::HostedPlugin& plugin, const std::vector<std::vector<float>>& input)
{
    // Input must hold two channels of equal length. The last block may be short: 1000 samples run
    // as 512 then 488.
    const std::size_t total = input[0].size();
    std::vector<std::vector<float>> out (2, std::vector<float> (total, 0.0f));
    std::vector<std::vector<float>> block (2);
    for (std::size_t offset = 0; offset < total; offset += kBlock)
    {
        const std::size_t n = std::min<std::size_t> (kBlock, total - offset);
        for (std::size_t ch = 0; ch < 2; ++ch)
            block[ch].assign (input[ch].begin() + (long) offset, input[ch].begin() + (long) (offset + n));
        // process leaves its output in block, which is then copied to the output at the same
        // offset.
        plugin.process (block);
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy (block[ch].begin(), block[ch].end(), out[ch].begin() + (long) offset);
    }
    return out;
}

double peakDbOf (const std::vector<std::vector<float>>& channels, bool& allFinite)
{
    // allFinite only ever turns false, so the caller sets it first. A NaN sample clears it but
    // leaves the peak alone, since std::max keeps the first argument when the comparison fails.
    // Silence gives -300.
    double peak = 0.0;
    for (const auto& ch : channels)
        for (float s : ch)
        {
            allFinite = allFinite && std::isfinite (s);
            peak = std::max (peak, (double) std::abs (s));
        }
    return peak > 0.0 ? 20.0 * std::log10 (peak) : -300.0;
}

// A missing figure becomes NaN, so its table cell is still written.
double orNaN (const std::optional<double>& v) { return v ? *v : kNaN; }
} // namespace

std::vector<RoomCase> fullRoomTable()
{
    std::vector<RoomCase> base;
    base.push_back ({ .name = "default" });
    base.push_back ({ .name = "small", .widthM = 3.0, .depthM = 3.5, .heightM = 2.4 });
    base.push_back ({ .name = "large", .widthM = 18.0, .depthM = 24.0, .heightM = 9.0 });
    base.push_back ({ .name = "short", .decayS = 0.3 });
    base.push_back ({ .name = "long", .decayS = 4.0 });
    base.push_back ({ .name = "low0.5", .lowDecayX = 0.5 });
    base.push_back ({ .name = "low2", .lowDecayX = 2.0 });
    base.push_back ({ .name = "plaster", .surface = 1 });
    base.push_back ({ .name = "masonry", .surface = 2 });
    base.push_back ({ .name = "treated", .surface = 3 });
    base.push_back ({ .name = "coincident", .mic = 1 });
    base.push_back ({ .name = "physical", .distanceLaw = 0 });
    base.push_back ({ .name = "constant", .distanceLaw = 2 });

    std::vector<RoomCase> table;
    // The 13 base cases at three rates give 39 cases, with every case at 44.1 kHz first.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (auto c : base)
        {
            c.sampleRate = rate;
            table.push_back (c);
        }
    return table;
}

std::vector<RoomCase> smallRoomTable()
{
    // Entries without a rate keep RoomCase's default rate; default appears twice, the second time
    // at 96 kHz.
    return { { .name = "default" },
             { .name = "coincident", .mic = 1 },
             { .name = "short", .decayS = 0.3, .sampleRate = 44100.0 },
             { .name = "low2", .lowDecayX = 2.0 },
             { .name = "default", .sampleRate = 96000.0 } };
}

std::optional<RoomMeasurement> measureRoom (const std::string& bundlePath, const RoomCase& c, std::string& error)
{
    const double fs = c.sampleRate;
    // The room, decay, surface, mic and distance law come from the case. Mix, direct level and
    // post EQ are fixed the same for every case.
    auto plugin = loadWith (bundlePath, fs,
                            { { "room_width_m", c.widthM }, { "room_depth_m", c.depthM }, { "room_height_m", c.heightM },
                              { "decay_s", c.decayS }, { "low_decay_x", c.lowDecayX }, { "surfaces", c.surface },
                              { "listener_mic", c.mic }, { "distance_law", c.distanceLaw }, { "mix_pct", 100.0 },
                              { "direct_db", 0.0 }, { "post_eq_on", 0.0 } },
                            error);
    if (plugin == nullptr)
        return std::nullopt;

    const auto caseDef = caseDefOf (c);
    double longest = 0.0;
    for (double centre : kOctaveCentresHz)
        longest = std::max (longest, designDecayAt (caseDef, centre));

    RoomMeasurement m;
    m.roomCase = c;
    m.tailSeconds = plugin->tailSeconds();
    // A reported tail of zero marks the design as not playing; the case is then flagged
    // pass-through in the log and the table.
    m.designPlaying = m.tailSeconds > 0.0;

    // Long enough for the design's decay and for the tail the plug-in reports, whichever is longer:
    // a response cut short would bias the decay curve's end.
    const auto total = (std::size_t) std::lround (std::min (std::max (1.3 * longest + 0.3, m.tailSeconds), 30.0) * fs);
    // A longest design decay of 2 s with a reported tail of 1.5 s gives max(2.9, 1.5) = 2.9 s,
    // capped at 30 s: 139200 samples at 48 kHz. Only the left input gets the impulse.
    std::vector<std::vector<float>> input (2, std::vector<float> (total, 0.0f));
    input[0][0] = 1.0f;
    m.impulseResponse = run (*plugin, input);
    plugin->release();
    m.peakDb = peakDbOf (m.impulseResponse, m.allFinite);

    // Double copies for the analysis functions; impulseResponse keeps the float samples for the
    // plots.
    std::vector<std::vector<double>> ir (2);
    for (std::size_t ch = 0; ch < 2; ++ch)
        ir[ch].assign (m.impulseResponse[ch].begin(), m.impulseResponse[ch].end());

    const auto geometry = design::sb::makeSceneGeometry (caseDef.params);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        DirectFigures d;
        // Delays from the case's geometry are scaled from 48 kHz around a one-sample offset, so
        // 101 samples becomes 201 at 96 kHz. The last matching path wins, and NaN stays if none
        // matches.
        d.geometrySamples = kNaN;
        for (const auto& path : geometry.directPaths)
            if (path.end == 0 && path.capsule == (int) ch)
                d.geometrySamples = (path.delaySamples - 1.0) * fs / 48000.0 + 1.0;
        // Without a found arrival, measuredSamples is NaN and levelDb keeps its default.
        if (const auto found = findDirectSound (ir[ch], 0.3))
        {
            d.measuredSamples = found->arrivalSamples;
            d.levelDb = found->levelDb;
        }
        else
            d.measuredSamples = kNaN;
        m.direct.push_back (d);
    }

    // The broadband curve uses the left channel only. measuredTailS is where it first falls below
    // -60 dB, in seconds.
    const auto broadband = energyDecayDb (ir[0]);
    const std::size_t end60 = firstBelow (broadband, -60.0);
    m.measuredTailS = (double) end60 / fs;
    // Without a measured arrival, the tail windows count from sample 0.
    const double arrival = std::isfinite (m.direct[0].measuredSamples) ? m.direct[0].measuredSamples : 0.0;
    // Correlation windows start 80 ms after arrival, so sample 240 at 48 kHz gives 4080. Each ends
    // where its own decay curve first drops below -40 dB, but never less than 100 ms after the
    // start.
    const auto tailStart = (std::size_t) (arrival + 0.08 * fs);
    const auto tailEnd = [&] (const std::vector<double>& edc) {
        return std::max (firstBelow (edc, -40.0), tailStart + (std::size_t) (0.1 * fs));
    };
    m.broadbandCorrelation = correlation (ir[0], ir[1], tailStart, tailEnd (broadband));

    for (double centre : kOctaveCentresHz)
    {
        BandFigures b;
        b.centreHz = centre;
        b.designDecayS = designDecayAt (caseDef, centre);
        // Decay times, EDT and DRR come from the left band only. Correlation compares the
        // band-filtered left and right channels.
        const auto left = octaveBand (ir[0], centre, fs);
        const auto right = octaveBand (ir[1], centre, fs);
        b.edcDb = energyDecayDb (left);
        b.t20S = orNaN (t20S (b.edcDb, fs));
        b.t30S = orNaN (t30S (b.edcDb, fs));
        b.edtS = orNaN (edtS (b.edcDb, fs));
        b.drrDb = directToReverberantDb (left, arrival, fs);
        b.tailCorrelation = correlation (left, right, tailStart, tailEnd (b.edcDb));
        m.bands.push_back (std::move (b));
    }
    return m;
}

std::optional<DefaultPeaks> measureDefaultPeaks (const std::string& bundlePath, double seconds, std::string& error)
{
    // No parameters are set, so the plug-in's own defaults play, always at 48 kHz.
    constexpr double fs = 48000.0;
    auto plugin = loadWith (bundlePath, fs, {}, error);
    if (plugin == nullptr)
        return std::nullopt;
    const auto n = (std::size_t) std::lround (seconds * fs);

    DefaultPeaks p;
    std::vector<std::vector<float>> impulse (2, std::vector<float> (n, 0.0f));
    // Unlike measureRoom, the impulse goes into both inputs.
    impulse[0][0] = impulse[1][0] = 1.0f;
    p.impulsePeakDb = peakDbOf (run (*plugin, impulse), p.allFinite);
    // Released and prepared again, so the noise run begins from a fresh prepare rather than
    // straight after the impulse run.
    plugin->release();
    plugin->prepare (fs, kBlock);

    // Pink noise by Kellet's filter on seeded white noise, scaled to a peak of exactly 1.
    std::vector<std::vector<float>> pink (2, std::vector<float> (n));
    // With a fixed seed the noise repeats across runs. The generator is not reseeded between
    // channels, so left and right get different noise.
    std::mt19937 rng (1234);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    for (auto& ch : pink)
    {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, peak = 0;
        std::vector<double> x (n);
        for (auto& s : x)
        {
            const double w = white (rng);
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            s = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            b6 = w * 0.115926;
            peak = std::max (peak, std::abs (s));
        }
        // Each channel is divided by its own peak, so both reach exactly full scale.
        for (std::size_t i = 0; i < n; ++i)
            ch[i] = (float) (x[i] / peak);
    }
    p.pinkNoisePeakDb = peakDbOf (run (*plugin, pink), p.allFinite);
    plugin->release();
    return p;
}

// Writes one row per band of every measurement, at three decimals, with the T30 to design-decay
// ratio. The direct and tail columns repeat on each band's row and read direct[0] and direct[1],
// which measureRoom always fills. A pass-through case gets an extra trailing cell.
std::string formatTable (const std::vector<RoomMeasurement>& rows)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision (3);
    out << "case\trate\tband_hz\tdecayAt_s\tT20_s\tT30_s\tT30/decayAt\tEDT_s\tDRR_dB\ttail_corr\t"
           "direct_L_smp\tgeom_L_smp\tdirect_R_smp\tgeom_R_smp\tdirect_dB\ttail_s\tmeasured_tail_s\tpeak_dB\n";
    for (const auto& m : rows)
        for (const auto& b : m.bands)
            out << m.roomCase.name << '\t' << m.roomCase.sampleRate << '\t' << b.centreHz << '\t' << b.designDecayS << '\t'
                << b.t20S << '\t' << b.t30S << '\t' << b.t30S / b.designDecayS << '\t' << b.edtS << '\t' << b.drrDb << '\t'
                << b.tailCorrelation << '\t' << m.direct[0].measuredSamples << '\t' << m.direct[0].geometrySamples << '\t'
                << m.direct[1].measuredSamples << '\t' << m.direct[1].geometrySamples << '\t' << m.direct[0].levelDb << '\t'
                << m.tailSeconds << '\t' << m.measuredTailS << '\t' << m.peakDb << (m.designPlaying ? "" : "\t(pass-through)")
                << '\n';
    return out.str();
}
} // namespace qv::measure
