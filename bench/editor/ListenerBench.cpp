// What a host's automation costs the audio thread while the editor is open: one parameter change
// (setValueNotifyingHost: the value stored, then every listener of the parameter) made on a thread
// other than the message thread, as a host's audio thread makes it, with the message loop running
// meanwhile. Without an editor (the processor's own listeners only), and with the editor open on the
// Room tab and on the EQ tab. Reported per change on average; worst_us is the longest single change.
// Target: under 5 us per change with the editor open.

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using qv::room::RoomEditor;
using qv::room::RoomProcessor;

// Every parameter changed once, on its own thread, timed change by change.
class ChangeThread
{
public:
    explicit ChangeThread (RoomProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }
    ~ChangeThread()
    {
        quit = true;
        thread.join();
    }

    // Starts one round of changes; the caller runs the message loop until done() turns true.
    void request() { wanted.fetch_add (1); }
    bool done() const { return finished.load() == wanted.load(); }

    double lastRoundSeconds = 0.0; // written by the thread before `finished` moves
    double worstSeconds = 0.0;
    int changesPerRound = 0;

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        const auto& params = processor.getParameters();
        changesPerRound = params.size();
        long long round = 0;
        while (! quit.load())
        {
            if (wanted.load() == round)
            {
                std::this_thread::yield();
                continue;
            }
            ++round;
            double total = 0.0;
            for (int i = 0; i < params.size(); ++i)
            {
                const float v = (float) ((round * 7 + i * 13) % 100) / 99.0f;
                const auto t0 = clock::now();
                params[i]->setValueNotifyingHost (v);
                const double s = std::chrono::duration<double> (clock::now() - t0).count();
                total += s;
                worstSeconds = std::max (worstSeconds, s);
            }
            lastRoundSeconds = total;
            finished.store (round);
        }
    }

    RoomProcessor& processor;
    std::thread thread;
    std::atomic<bool> quit { false };
    std::atomic<long long> wanted { 0 }, finished { 0 };
};

void changesFromAnotherThread (benchmark::State& state)
{
    const int view = (int) state.range (0); // -1: no editor, 0: Room tab, 1: EQ tab
    RoomProcessor processor;
    std::unique_ptr<RoomEditor> editor;
    if (view >= 0)
    {
        editor.reset (dynamic_cast<RoomEditor*> (processor.createEditor()));
        editor->getPanel().setActiveTab (view);
    }
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (20);
    {
        ChangeThread changes (processor);
        for (auto _ : state)
        {
            changes.request();
            while (! changes.done())
                mm->runDispatchLoopUntil (1);
            state.SetIterationTime (changes.lastRoundSeconds / changes.changesPerRound);
        }
        state.counters["worst_us"] = changes.worstSeconds * 1.0e6;
    }
    mm->runDispatchLoopUntil (20);
    state.SetLabel (view < 0 ? "no editor" : view == 0 ? "editor on Room" : "editor on EQ");
}
BENCHMARK (changesFromAnotherThread)
    ->Name ("parameter_listeners/per_change")
    ->Arg (-1)
    ->Arg (0)
    ->Arg (1)
    ->UseManualTime()
    ->Iterations (1000) // rounds of 82 changes; the manual time alone would ask for millions
    ->Unit (benchmark::kMicrosecond);
} // namespace
