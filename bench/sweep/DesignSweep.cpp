// Design times over the corners of the parameter range, one core.
//
//   qv_design_sweep [--rates 44100,48000,96000] [--cold N] [--warm N] [--quick] [--cpu N]
//                   [--only TEXT] [--dump FILE] [--compare FILE] [--no-first]
//
// Every corner of widths 2 and 20 m, depths 2 and 25 m, heights 2.1 and 10 m, decays 0.1, 0.8 and
// 8 s and the four surfaces, at each rate, plus the default room and the longest decays with the
// low ratio at its top (2x). Cold: an empty design cache, as after a prepare (the process-wide
// tables are built before timing); best of N. Warm: the cache holds the room and the listener
// moves, as after a knob move; median of N. The first prepare of the default room runs in a fresh
// process (this program again), one-time tables included. Under callgrind, each phase (tables,
// cold, warm-fill, warm) is dumped on its own.
//
// --dump writes every case's design record; --compare reads such a file and prints how far the
// records moved (largest relative change of any number; integers must match).

#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "design/S1Cache.h"
#include "engine/RoomEngineHost.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Each mark makes callgrind dump its counters under the label, so every phase's cost is reported
// separately. Without the header the macro expands to nothing and the timing code is unchanged.
#define QV_PROFILE_MARK(label) CALLGRIND_DUMP_STATS_AT (label)
#else
#define QV_PROFILE_MARK(label)
#endif

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace qv::rvb::room;
using namespace qv::rvb::room::design;
using Clock = std::chrono::steady_clock;

// The label is printed in the table, matched by --only and used to locate the largest change in
// --compare.
struct SweepCase
{
    std::string label;
    cp::CaseDef def;
};

double msSince (Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
}

// Example: 2, 2, 2.1, 0.8 s, "timber", lowX 1 gives " 2.0x 2.0x 2.1  0.8s timber ". Any lowX other
// than 1 appends " low2x", whatever its value.
SweepCase makeCase (double w, double d, double h, double decay, const char* surface, double lowX)
{
    a1::Params p;
    p.widthM = w;
    p.depthM = d;
    p.heightM = h;
    p.decayS = decay;
    p.surface = surface;
    char label[96];
    std::snprintf (label, sizeof (label), "%4.1fx%4.1fx%4.1f %4.1fs %-7s%s", w, d, h, decay, surface,
                   lowX != 1.0 ? " low2x" : "");
    return { label, cp::makeCaseDef (p, lowX) };
}

// The full list has 1 default + 8 boxes × 3 decays × 4 surfaces + 3 = 100 cases; --quick gives 1 +
// 2 × 12 + 3 = 28. --compare reads records in this order, rate by rate, so the reference must be
// dumped with the same rates, --quick and --only.
std::vector<SweepCase> sweepCases (bool quick)
{
    std::vector<SweepCase> cases;
    cases.push_back ({ "default room", cp::makeCaseDef (a1::Params {}, 1.0) });
    const char* surfaces[] { "timber", "plaster", "masonry", "treated" };
    for (double w : { 2.0, 20.0 })
        for (double d : { 2.0, 25.0 })
            for (double h : { 2.1, 10.0 })
            {
                // Quick mode keeps only the smallest and the largest box.
                if (quick && ! ((w == 2.0 && d == 2.0 && h == 2.1) || (w == 20.0 && d == 25.0 && h == 10.0)))
                    continue;
                for (double decay : { 0.1, 0.8, 8.0 })
                    for (const char* s : surfaces)
                        cases.push_back (makeCase (w, d, h, decay, s, 1.0));
            }
    // The longest decays of all: 8 s with the low ratio at its top.
    for (const char* s : { "masonry", "timber" })
        cases.push_back (makeCase (20.0, 25.0, 10.0, 8.0, s, 2.0));
    cases.push_back (makeCase (2.0, 2.0, 2.1, 8.0, "masonry", 2.0));
    return cases;
}

// Every number of a record, in declaration order; integers flagged.
struct Flat
{
    // The three vectors are parallel: entry k of each describes the same number.
    std::vector<double> values;
    std::vector<bool> integer;
    std::vector<const char*> names;
    void num (const char* n, double v) { values.push_back (v); integer.push_back (false); names.push_back (n); }
    void whole (const char* n, double v) { values.push_back (v); integer.push_back (true); names.push_back (n); }
};

// Both records have the same type and every loop runs over fixed bounds, such as kMaxLateTaps
// rather than lateTapCount, so two flattenings line up index by index. Unused slots are compared
// too.
Flat flatten (const RoomDesignRT& r)
{
    Flat f;
    // The bool is stored as 0 or 1 so that it counts as an integer that must match exactly.
    f.whole ("valid", r.valid ? 1 : 0);
    f.whole ("early.laneCount", r.early.laneCount);
    for (const auto& l : r.early.lanes)
    {
        f.whole ("lane.capsule", l.capsule);
        f.whole ("lane.end", l.end);
        f.num ("lane.delay", l.delay);
        f.num ("lane.b0", l.b0);
        f.num ("lane.pole", l.pole);
        f.num ("lane.specularGain", l.specularGain);
        f.num ("lane.scatteredGain", l.scatteredGain);
        f.whole ("lane.id", l.id);
    }
    for (const auto& c : r.early.decorrelationDelay)
        for (int v : c)
            f.whole ("early.decorrelationDelay", v);
    f.whole ("early.diffusionStart", r.early.diffusionStart);
    f.num ("early.historySeconds", r.early.historySeconds);
    f.whole ("direct.tapCount", r.direct.tapCount);
    for (const auto& t : r.direct.taps)
    {
        f.num ("direct.delay", t.delay);
        f.num ("direct.gain", t.gain);
        f.num ("direct.b0", t.b0);
        f.num ("direct.pole", t.pole);
    }
    const auto& L = r.late;
    f.whole ("lateTapCount", L.lateTapCount);
    for (int t = 0; t < kMaxLateTaps; ++t)
    {
        f.whole ("lateTapDelay", L.lateTapDelay[t]);
        for (float w : L.lateTapInterp[t])
            f.num ("lateTapInterp", w);
        f.num ("lateTapGain", L.lateTapGain[t]);
    }
    f.whole ("lateBufferNeed", L.lateBufferNeed);
    for (const auto* eq : { &L.lateEqMid, &L.lateEqSide })
        for (const auto& s : *eq)
            for (float v : { s.g, s.k, s.m0, s.m1, s.m2, s.a1, s.a2, s.a3 })
                f.num ("lateEq", v);
    f.whole ("lateEqMidCount", L.lateEqMidCount);
    f.whole ("lateEqSideCount", L.lateEqSideCount);
    for (int i = 0; i < kFdnLines; ++i)
    {
        f.whole ("fdnDelay", L.fdnDelay[i]);
        f.num ("fdnSign", L.fdnSign[i]);
        f.num ("fdnGain", L.fdnGain[i]);
    }
    f.whole ("fdnSectionCount", L.fdnSectionCount);
    for (int s = 0; s < kMaxFdnSections; ++s)
        for (int i = 0; i < kFdnLines; ++i)
        {
            f.num ("fdnC0", L.fdnC0[s][i]);
            f.num ("fdnC1", L.fdnC1[s][i]);
            f.num ("fdnC2", L.fdnC2[s][i]);
            f.num ("fdnC3", L.fdnC3[s][i]);
        }
    f.whole ("bridgeOn", L.bridgeOn ? 1 : 0);
    for (const auto* eq : { &L.bridgeEqMid, &L.bridgeEqSide })
        for (const auto& s : *eq)
            for (float v : { s.b0, s.b1, s.b2, s.a1, s.a2 })
                f.num ("bridgeEq", v);
    f.whole ("bridgeEqMidCount", L.bridgeEqMidCount);
    f.whole ("bridgeEqSideCount", L.bridgeEqSideCount);
    f.whole ("bridgeBufferNeed", L.bridgeBufferNeed);
    for (int l = 0; l < kPulseLists; ++l)
    {
        f.whole ("pulseCount", L.pulseCount[l]);
        for (int p = 0; p < kMaxPulses; ++p)
        {
            f.whole ("pulseDelay", L.pulseDelay[l][p]);
            for (float g : L.pulseGain[l][p])
                f.num ("pulseGain", g);
        }
    }
    f.whole ("coherenceEdgeCount", L.coherenceEdgeCount);
    f.whole ("coherenceBandCount", L.coherenceBandCount);
    for (double e : L.coherenceEdgeHz)
        f.num ("coherenceEdgeHz", e);
    for (float c : L.coherenceCos)
        f.num ("coherenceCos", c);
    for (float s : L.coherenceSin)
        f.num ("coherenceSin", s);
    f.num ("longestDecayS", L.longestDecayS);
    f.num ("decayBucket", L.decayBucket);
    return f;
}

// With a negative cpu, the lowest-numbered CPU in the current affinity mask is chosen. If the mask
// can't be read, the process stays unpinned. A failed setaffinity is silent; only success is
// printed.
void pinToOneCore (int cpu)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (cpu < 0)
    {
        cpu_set_t allowed;
        if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
            return;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET (c, &allowed))
            {
                cpu = c;
                break;
            }
    }
    CPU_SET (cpu, &set);
    if (sched_setaffinity (0, sizeof (set), &set) == 0)
        std::printf ("pinned to cpu %d\n", cpu);
}

// The engine's first prepare in this (fresh) process: one-time tables, the synchronous design.
int firstPrepare (double fs)
{
    qv::room::RoomEngineHost host;
    const auto t0 = Clock::now();
    // The printed line "ms ok" is the whole protocol with the parent, which parses it with fscanf.
    const bool ok = host.prepare (fs, qv::room::EngineParams {}, qv::room::PostEqParams {}, true);
    std::printf ("%.3f %d\n", msSince (t0), ok ? 1 : 0);
    return ok ? 0 : 1;
}

// Reruns this binary through /proc/self/exe in --first-prepare mode, so one-time tables are built
// inside the timed prepare. It returns −1 if the path, the pipe or the child's output fails, or if
// the child reports ok ≠ 1.
double firstPrepareInFreshProcess (double fs)
{
    char exe[4096];
    const auto n = readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    if (n <= 0)
        return -1.0;
    // readlink doesn't terminate the string; the size − 1 passed above leaves room for the
    // terminator.
    exe[n] = 0;
    const std::string cmd = "'" + std::string (exe) + "' --first-prepare " + std::to_string (fs);
    FILE* pipe = popen (cmd.c_str(), "r");
    if (pipe == nullptr)
        return -1.0;
    double ms = -1.0;
    int ok = 0;
    if (std::fscanf (pipe, "%lf %d", &ms, &ok) != 2 || ok != 1)
        ms = -1.0;
    pclose (pipe);
    return ms;
}

// "44100,48000" gives {44100, 48000}. The break ends the scan when strtod made no progress and the
// text isn't finished.
std::vector<double> parseRates (const char* s)
{
    std::vector<double> rates;
    for (const char* p = s; *p != 0;)
    {
        char* end = nullptr;
        rates.push_back (std::strtod (p, &end));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *end != 0)
            break;
    }
    return rates;
}

// Takes a copy so the caller's order is kept. For even sizes it returns the upper middle:
// {1,2,3,4} gives 3. An empty vector gives 0.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    int coldReps = 2, warmReps = 5, cpu = -1;
    bool quick = false, first = true;
    const char* dumpPath = nullptr;
    const char* comparePath = nullptr;
    std::string only;
    // Line buffering is set before the options are read, so the --first-prepare child's single
    // line also reaches the parent's pipe promptly.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // A missing value yields "", which atoi reads as 0; for --cold and --warm the max then
        // raises it to 1.
        auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
        // Child mode: it returns before pinning or sweeping, so only the prepare is measured.
        if (a == "--first-prepare")
            return firstPrepare (std::atof (next()));
        if (a == "--rates")
            rates = parseRates (next());
        else if (a == "--cold")
            coldReps = std::max (1, std::atoi (next()));
        else if (a == "--warm")
            warmReps = std::max (1, std::atoi (next()));
        else if (a == "--cpu")
            cpu = std::atoi (next());
        else if (a == "--quick")
            quick = true;
        else if (a == "--no-first")
            first = false;
        else if (a == "--only")
            only = next();
        else if (a == "--dump")
            dumpPath = next();
        else if (a == "--compare")
            comparePath = next();
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // Pinning happens before the children are spawned; on Linux, child processes inherit the
    // affinity mask.
    pinToOneCore (cpu);

    if (first)
    {
        std::printf ("\nfirst prepare of the default room in a fresh process (ms, 3 runs):\n");
        for (double fs : rates)
        {
            std::vector<double> t;
            for (int r = 0; r < 3; ++r)
                t.push_back (firstPrepareInFreshProcess (fs));
            std::printf ("  %6.0f Hz  best %7.1f  median %7.1f\n", fs, *std::min_element (t.begin(), t.end()), median (t));
        }
    }

    auto cases = sweepCases (quick);
    if (! only.empty())
        std::erase_if (cases, [&] (const SweepCase& c) { return c.label.find (only) == std::string::npos; });
    std::ofstream dump;
    if (dumpPath != nullptr)
        dump.open (dumpPath, std::ios::binary);
    std::ifstream reference;
    if (comparePath != nullptr)
        reference.open (comparePath, std::ios::binary);
    double worstRel = 0.0;
    std::string worstRelWhere;
    long intMismatches = 0, identicalRecords = 0, records = 0;

    // One output record is reused by every design call; ref receives each record read back from
    // the reference file.
    auto out = std::make_unique<RoomDesignRT>();
    auto ref = std::make_unique<RoomDesignRT>();
    std::printf ("\ncold: best of %d, empty cache; warm: median of %d listener moves (ms)\n", coldReps, warmReps);
    for (double fs : rates)
    {
        {
            cp::S1Cache tables; // process-wide tables for this rate, outside the timing
            // Closing the block destroys this cache, so the cold runs start empty while the tables
            // stay built. The "tables" mark then covers only this work.
            designRoom (cp::makeCaseDef (a1::Params {}, 1.0), fs, {}, *out, nullptr, &tables);
        }
        QV_PROFILE_MARK ("tables");
        std::printf ("\n%6.0f Hz  %-34s %8s %8s %8s\n", fs, "case", "cold", "warm", "warm max");
        double worstCold = 0.0, worstWarm = 0.0;
        std::string worstColdCase, worstWarmCase;
        for (const auto& c : cases)
        {
            std::vector<double> cold;
            for (int r = 0; r < coldReps; ++r)
            {
                // A new cache on every rep keeps each run cold; the best of the reps is kept.
                cp::S1Cache cache;
                const auto t0 = Clock::now();
                designRoom (c.def, fs, {}, *out, nullptr, &cache);
                cold.push_back (msSince (t0));
                QV_PROFILE_MARK ("cold");
            }
            // The dumped record is the last cold rep's output, written before the warm runs
            // overwrite it.
            if (dump.is_open())
                dump.write (reinterpret_cast<const char*> (out.get()), sizeof (RoomDesignRT));
            // A failed read, such as past the end of a shorter reference, skips the comparison and
            // doesn't count the record.
            if (reference.is_open() && reference.read (reinterpret_cast<char*> (ref.get()), sizeof (RoomDesignRT)))
            {
                ++records;
                const auto a = flatten (*ref), b = flatten (*out);
                bool same = true;
                for (std::size_t k = 0; k < a.values.size(); ++k)
                {
                    const double x = a.values[k], y = b.values[k];
                    // Equal values are skipped, which also keeps the division below away from 0/0
                    // when both are zero.
                    if (x == y)
                        continue;
                    same = false;
                    if (a.integer[k])
                    {
                        ++intMismatches;
                        continue;
                    }
                    // The change is relative to the larger magnitude: 1.0 against 1.1 gives 0.1 /
                    // 1.1 ≈ 0.091.
                    const double rel = std::abs (x - y) / std::max (std::abs (x), std::abs (y));
                    if (rel > worstRel)
                    {
                        worstRel = rel;
                        worstRelWhere = c.label + " @" + std::to_string ((int) fs) + " " + a.names[k];
                    }
                }
                identicalRecords += same ? 1 : 0;
            }

            // The first design fills a fresh cache with this room ("warm-fill"); the timed reps
            // then only move the listener.
            cp::S1Cache cache;
            auto def = c.def;
            designRoom (def, fs, {}, *out, nullptr, &cache);
            QV_PROFILE_MARK ("warm-fill");
            std::vector<double> warm;
            for (int r = 0; r < warmReps; ++r)
            {
                // Rep 0 gives 0.51, rep 18 gives 0.69 and rep 19 gives 0.50, then the cycle
                // repeats. Each rep therefore differs from the one before.
                def.params.listenerX = 0.5 + 0.01 * ((r + 1) % 20);
                const auto t0 = Clock::now();
                designRoom (def, fs, {}, *out, nullptr, &cache);
                warm.push_back (msSince (t0));
                QV_PROFILE_MARK ("warm");
            }
            const double coldBest = *std::min_element (cold.begin(), cold.end());
            const double warmMedian = median (warm);
            std::printf ("%6.0f Hz  %-34s %8.1f %8.1f %8.1f%s\n", fs, c.label.c_str(), coldBest, warmMedian,
                         *std::max_element (warm.begin(), warm.end()), out->valid ? "" : "  (invalid)");
            if (coldBest > worstCold)
            {
                worstCold = coldBest;
                worstColdCase = c.label;
            }
            if (warmMedian > worstWarm)
            {
                worstWarm = warmMedian;
                worstWarmCase = c.label;
            }
        }
        std::printf ("%6.0f Hz  worst cold %.1f ms (%s), worst warm %.1f ms (%s)\n", fs, worstCold,
                     worstColdCase.c_str(), worstWarm, worstWarmCase.c_str());
    }
    // The summary spans every rate and case, and is printed only when a reference file was opened.
    if (reference.is_open())
        std::printf ("\nrecords compared: %ld, bit-identical in every number: %ld, integer mismatches: %ld, "
                     "largest relative change: %.3g (%s)\n",
                     records, identicalRecords, intMismatches, worstRel, worstRelWhere.c_str());
    return 0;
}
