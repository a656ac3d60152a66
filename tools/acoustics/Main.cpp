// Acoustic measurement of the built plug-in: renders the impulse responses of a table of rooms
// through the test host and writes the octave-band figures as a table, plus PNG plots per room.
//
//   qv_acoustics <bundle.vst3> [--out DIR] [--small] [--case NAME] [--rate HZ] [--no-plots]

#include "DecayPlot.h"
#include "RoomMeasurement.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

// Parses the options, measures each selected case in table order and plots it if asked. It then
// prints and saves the table, followed by the default-settings peaks.
int main (int argc, char** argv)
{
    using namespace qv::measure;
    if (argc < 2)
    {
        std::cerr << "usage: qv_acoustics <bundle.vst3> [--out DIR] [--small] [--case NAME] [--rate HZ] [--no-plots]\n";
        // Usage and argument errors exit with 2; a failed measurement or non-finite output exits
        // with 1.
        return 2;
    }
    const std::string bundle = argv[1];
    std::string outDir = "acoustics";
    std::string onlyCase;
    double onlyRate = 0.0;
    bool small = false, plots = true;
    // An option that needs a value but comes last falls through to the unknown-argument error.
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else if (a == "--case" && i + 1 < argc)
            onlyCase = argv[++i];
        else if (a == "--rate" && i + 1 < argc)
            onlyRate = std::atof (argv[++i]);
        else if (a == "--small")
            small = true;
        else if (a == "--no-plots")
            plots = false;
        else
        {
            std::cerr << "unknown argument: " << a << "\n";
            return 2;
        }
    }
    std::filesystem::create_directories (outDir);

    qv::testhost::Session session;
    std::vector<RoomMeasurement> rows;
    bool finite = true;
    for (const auto& c : small ? smallRoomTable() : fullRoomTable())
    {
        // The filters combine. The rate must equal the table's value exactly, for example --rate
        // 44100.
        if ((! onlyCase.empty() && c.name != onlyCase) || (onlyRate > 0.0 && c.sampleRate != onlyRate))
            continue;
        std::string error;
        auto m = measureRoom (bundle, c, error);
        if (! m)
        {
            std::cerr << c.name << " at " << c.sampleRate << " Hz: " << error << "\n";
            // The first failed measurement ends the run, so no table is written.
            return 1;
        }
        finite = finite && m->allFinite;
        std::cerr << c.name << " at " << c.sampleRate << " Hz measured" << (m->designPlaying ? "" : " (pass-through)") << "\n";
        if (plots)
        {
            const auto prefix = outDir + "/" + c.name + "-" + std::to_string ((int) std::lround (c.sampleRate));
            // A plot that cannot be written is only reported, and the run continues.
            if (! writePlots (*m, prefix, error))
                std::cerr << error << "\n";
        }
        // Decay curves and samples are dropped once plotted; the table reads only scalar figures,
        // so the kept rows stay small.
        for (auto& b : m->bands)
            b.edcDb.clear();
        m->impulseResponse.clear();
        rows.push_back (std::move (*m));
    }

    const auto table = formatTable (rows);
    // The same text goes to table.tsv in the output folder and to standard output.
    std::ofstream (outDir + "/table.tsv") << table;
    std::cout << table;

    std::string error;
    // A failed peak check is only reported and leaves the exit code unchanged.
    if (const auto peaks = measureDefaultPeaks (bundle, 4.0, error))
    {
        std::cout << "default settings, 48 kHz: full-scale impulse peak " << peaks->impulsePeakDb
                  << " dBFS, full-scale pink noise peak " << peaks->pinkNoisePeakDb << " dBFS"
                  << (peaks->allFinite ? "" : " (NON-FINITE OUTPUT)") << "\n";
        finite = finite && peaks->allFinite;
    }
    else
        std::cerr << error << "\n";
    if (! finite)
        std::cout << "NON-FINITE OUTPUT\n";
    return finite ? 0 : 1;
}
