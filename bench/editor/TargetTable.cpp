/*
 * Collects each benchmark result, then prints the editor's figures beside their targets.
 * ReportRuns and addFigure both fill one map of figures keyed by full run name and append each new
 * name to a list that keeps first-seen order. Finalize then looks each target row up by name
 * prefix in that order. It takes a run's time, a counter, or the difference of two runs, and marks
 * the row ok or OVER while counting misses. Last it lists every figure no row matched. Both
 * filling calls must come before Finalize for their figures to appear.
 */
#include "TargetTable.h"

#include <cstdio>
#include <ostream>
#include <optional>
#include <set>

namespace qv::bench
{
namespace
{
// Converts a time in the run's unit to microseconds; for example, 8.2 in kMillisecond gives 8200.
// Any other unit value passes through unchanged.
double toMicroseconds (double value, benchmark::TimeUnit unit)
{
    switch (unit)
    {
        case benchmark::kNanosecond: return value * 1.0e-3;
        case benchmark::kMicrosecond: return value;
        case benchmark::kMillisecond: return value * 1.0e3;
        case benchmark::kSecond: return value * 1.0e6;
    }
    return value;
}

// One row: the figure is a run's time (by the start of its name), a counter of it (ms), or the
// difference of two runs' times. Targets in microseconds, as the benchmarks' own comments give them
// (none: 0). The wall time is compared; the CPU time of the benchmark's thread stands beside it, as a
// loaded machine lengthens the one and not the other.
struct Target
{
    const char* what;
    const char* run;
    double targetUs;
    const char* counter = nullptr;  // a counter in ms instead of the time
    const char* minusRun = nullptr; // the time of this run subtracted
};

// Rows are matched by name prefix, so a trailing slash stops the prefix at a whole argument. A
// target of 0 prints the figure with "(no target)" and never counts as a miss.
const Target kTargets[] = {
    { "open to first paint, first in process", "open_and_first_paint/first_in_process", 150000.0 },
    { "open to first paint, again (1100)", "open_and_first_paint/again/1100", 50000.0 },
    { "open to first paint, again (1650)", "open_and_first_paint/again/1650", 50000.0 },
    { "panel tick, idle", "panel_tick/idle", 200.0 },
    { "whole repaint 1650 x 1173, More open", "repaint/1650x1173_more", 25000.0 },
    { "listeners per change, editor on Room", "parameter_listeners/per_change/0/", 5.0 },
    { "listeners per change, editor on EQ", "parameter_listeners/per_change/1/", 5.0 },
    { "EQ curve update, full", "BM_CurveUpdateFull", 500.0 },
    { "EQ curve update, unchanged", "BM_CurveUpdateUnchanged", 5.0 },
    { "EQ node drag step", "BM_NodeDragStep", 2000.0 },
    { "EQ overlay paint, scale 1", "BM_OverlayPaint/100", 8000.0 },
    { "EQ overlay paint, scale 1.5", "BM_OverlayPaint/150", 15000.0 },
    { "EQ spectrum tick", "BM_SpectrumTick", 3000.0 },
    { "header refresh, unchanged, 500 presets", "header_refresh/unchanged_500_user_presets", 100.0 },
    { "preset menu open and first paint, 1000", "preset_menu/open_and_first_paint/1000", 30000.0 },
    { "knob paint, scale 1.5", "BM_KnobPaint/150", 1000.0 },
    { "knob drag step with its readout", "BM_DragRepaintsOneKnobAndItsReadout", 2000.0 },
    { "room view wall drag step, scale 1.5", "RoomViewPaintDuringWallDrag/150", 8000.0 },
    { "room view stand and rays added, scale 1.5", "RoomViewPaintStandAndRays/150", 2000.0, nullptr, "RoomViewPaintIdle/150" },
    { "surfaces light map + render, scale 2 (0)", "surfaces/light_map_and_render_per_drag_frame/0/200", 16000.0 },
    { "surfaces light map + render, scale 2 (3)", "surfaces/light_map_and_render_per_drag_frame/3/200", 16000.0 },
    { "paint while textures build, longest", "surfaces/first_paints_while_textures_build", 16000.0, "longest_other_paint_ms" },
    { "paint that first shows the textures", "surfaces/first_paints_while_textures_build", 0.0, "textured_paint_ms" },
};

// Times of 1000 us or more print in milliseconds with two decimals (8200 gives "8.20 ms"). Smaller
// ones print with three significant digits (12.345 gives "12.3 us").
std::string formatUs (double us)
{
    char text[32];
    if (us >= 1000.0)
        std::snprintf (text, sizeof text, "%.2f ms", us * 1.0e-3);
    else
        std::snprintf (text, sizeof text, "%.3g us", us);
    return text;
}
} // namespace

void TargetTableReporter::ReportRuns (const std::vector<Run>& runs)
{
    for (const auto& run : runs)
    {
        // Only per-iteration results are kept; other run types, such as the aggregates of repeated
        // runs, are skipped.
        if (run.run_type != Run::RT_Iteration)
            continue;
        Figure f;
        f.us = toMicroseconds (run.GetAdjustedRealTime(), run.time_unit);
        // A manually timed figure is measured on another thread: this thread's CPU time says nothing of it.
        if (run.benchmark_name().find ("/manual_time") == std::string::npos)
            f.cpuUs = toMicroseconds (run.GetAdjustedCPUTime(), run.time_unit);
        for (const auto& [name, counter] : run.counters)
            f.counters[name] = counter.value;
        if (run.error_occurred)
            f.error = run.error_message;
        // A name reported again replaces its figure but keeps its first place in the order.
        const auto name = run.benchmark_name();
        if (figures.count (name) == 0)
            order.push_back (name);
        figures[name] = f;
    }
    // The normal console lines are still printed for every run.
    ConsoleReporter::ReportRuns (runs);
}

void TargetTableReporter::addFigure (const std::string& name, double microseconds,
                                     const std::map<std::string, double>& counters)
{
    if (figures.count (name) == 0)
        order.push_back (name);
    // A CPU time of -1 marks it unknown, so the table shows "-" in that column.
    figures[name] = { microseconds, -1.0, counters, {} };
}

// Returns the earliest-reported figure whose name starts with the prefix, or null if none does.
const TargetTableReporter::Figure* TargetTableReporter::find (const std::string& prefix) const
{
    for (const auto& name : order)
        if (name.rfind (prefix, 0) == 0)
            return &figures.at (name);
    return nullptr;
}

void TargetTableReporter::Finalize()
{
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    // Reset here so that missed() counts only this table.
    overTarget = 0;
    std::set<std::string> tabled;
    out << "\nEditor figures and their targets\n";
    char line[256];
    std::snprintf (line, sizeof line, "%-44s %12s %12s %12s  %s\n", "figure", "wall", "cpu", "target", "");
    out << line;
    for (const auto& t : kTargets)
    {
        const auto* f = find (t.run);
        const auto* minus = t.minusRun != nullptr ? find (t.minusRun) : nullptr;
        std::optional<double> us;
        double cpuUs = -1.0;
        std::string note;
        // A difference row needs both runs; if either is absent the row reads "not run".
        if (f == nullptr || (t.minusRun != nullptr && minus == nullptr))
            note = "not run";
        else if (! f->error.empty())
            note = f->error;
        else if (t.counter != nullptr)
        {
            // Counters are in milliseconds; 12.5 becomes 12500 us.
            if (const auto it = f->counters.find (t.counter); it != f->counters.end())
                us = it->second * 1.0e3;
            else
                note = "no figure";
        }
        else
        {
            // Difference example: stand and rays at 9000 us minus idle at 6500 us gives 2500 us,
            // which is over a 2000 us target.
            us = f->us - (minus != nullptr ? minus->us : 0.0);
            // The CPU difference is shown only when both CPU times are known.
            if (f->cpuUs >= 0.0 && (minus == nullptr || minus->cpuUs >= 0.0))
                cpuUs = f->cpuUs - (minus != nullptr ? minus->cpuUs : 0.0);
        }
        if (us.has_value() && t.targetUs <= 0.0)
            note = "(no target)";
        else if (us.has_value())
        {
            // The comparison is strict, so a figure equal to its target counts as OVER.
            const bool ok = *us < t.targetUs;
            overTarget += ok ? 0 : 1;
            note = ok ? "ok" : "OVER";
        }
        // Every run matching either prefix is marked as tabled, even on error or "not run", so it
        // does not appear again in the list below.
        for (const auto& name : order)
            if (name.rfind (t.run, 0) == 0 || (t.minusRun != nullptr && name.rfind (t.minusRun, 0) == 0))
                tabled.insert (name);
        std::snprintf (line, sizeof line, "%-44s %12s %12s %12s  %s\n", t.what, us.has_value() ? formatUs (*us).c_str() : "-",
                       cpuUs >= 0.0 ? formatUs (cpuUs).c_str() : "-",
                       t.targetUs > 0.0 ? ("< " + formatUs (t.targetUs)).c_str() : "-", note.c_str());
        out << line;
    }
    out << "Figures without a target:\n";
    for (const auto& name : order)
        if (tabled.count (name) == 0)
        {
            const auto& f = figures.at (name);
            std::snprintf (line, sizeof line, "  %-62s %12s %12s %s\n", name.c_str(), formatUs (f.us).c_str(),
                           f.cpuUs >= 0.0 ? formatUs (f.cpuUs).c_str() : "-", f.error.c_str());
            out << line;
        }
    out << overTarget << " figure(s) over target\n";
    out.flush();
}
} // namespace qv::bench
