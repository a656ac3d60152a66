#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Main of the plug-in benchmarks that need no more than JUCE running: the processor's timers and
// message-thread work assume it.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
