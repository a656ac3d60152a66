#pragma once

// The editor's figures beside their targets: a console reporter that keeps every result and, at
// the end of the run, prints one table of the figures that have a target (and of those without one).

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qv::bench
{
class TargetTableReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

    // A figure measured elsewhere (another process): its time in microseconds and its counters.
    void addFigure (const std::string& name, double microseconds, const std::map<std::string, double>& counters);

    // The number of figures over their target in the table printed last.
    int missed() const noexcept { return overTarget; }

private:
    struct Figure
    {
        double us = 0.0;
        double cpuUs = -1.0; // unknown when negative
        std::map<std::string, double> counters;
        std::string error;
    };
    const Figure* find (const std::string& prefix) const;

    std::map<std::string, Figure> figures; // by the run's full name
    std::vector<std::string> order;
    int overTarget = 0;
};
} // namespace qv::bench
