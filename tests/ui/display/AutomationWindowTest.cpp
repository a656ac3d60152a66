// Host automation while the editor is open in a real window under Xvfb: every parameter changes
// before every 64-sample block at 48 kHz, on a thread of its own as a host's audio thread would.
// The window paints no more often than the panel's 30 Hz tick, and once the automation stops every
// view shows the last values. The run lasts QV_AUTOMATION_SECONDS per tab (2 s unless set; 10 s for
// the long run).

#include "support/DisplayTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/HeaderBar.h"
#include "ui/KnobStrip.h"
#include "ui/MorePanel.h"
#include "ui/PillButton.h"
#include "ui/RoomEditor.h"
#include "ui/RoomKnob.h"
#include "ui/RoomLineSlider.h"
#include "ui/RoomSlider.h"
#include "ui/eq/EqOverlayImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
namespace ids = qv::room::ids;
using qv::test::pumpUntil;

double automationSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("QV_AUTOMATION_SECONDS", "2");
    return juce::jlimit (0.5, 600.0, text.getDoubleValue());
}

// Every parameter set before every block of 64 samples at 48 kHz, in real time: a slow triangle per
// parameter (periods 0.5 to 2.3 s, each its own phase).
class Automation
{
public:
    explicit Automation (qv::room::RoomProcessor& p) : processor (p) {}
    ~Automation() { stop(); }

    void start()
    {
        thread = std::thread ([this] {
            using clock = std::chrono::steady_clock;
            const auto& params = processor.getParameters();
            const auto begin = clock::now();
            for (long long k = 0; ! stopping.load(); ++k)
            {
                std::this_thread::sleep_until (begin + std::chrono::duration_cast<clock::duration> (
                                                           std::chrono::duration<double> (k * 64.0 / 48000.0)));
                for (int i = 0; i < params.size(); ++i)
                {
                    const double period = (0.5 + 0.2 * (i % 10)) * 48000.0 / 64.0;
                    const double phase = std::fmod ((double) k / period + 0.13 * i, 1.0);
                    params[i]->setValueNotifyingHost ((float) (1.0 - std::abs (2.0 * phase - 1.0)));
                }
                blocks = k + 1;
            }
        });
    }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
    std::atomic<long long> blocks { 0 };

private:
    qv::room::RoomProcessor& processor;
    std::thread thread;
    std::atomic<bool> stopping { false };
};

struct AutomationWindow : qv::test::EditorInWindow
{
    qv::test::PaintCounter counter;

    float value (const juce::String& id) { return panel().getBridge().getParameterValue (id); }

    // Runs the automation for the configured time with the window on screen; returns the window's
    // paint passes per second meanwhile.
    double automate()
    {
        editor->addAndMakeVisible (counter);
        counter.setBounds (editor->getLocalBounds());
        qv::test::pumpMessages (300);
        Automation automation (processor);
        const int before = counter.passes;
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        automation.start();
        qv::test::pumpMessages ((int) (automationSeconds() * 1000.0));
        automation.stop();
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - t0) * 0.001;
        const double rate = (counter.passes - before) / seconds;
        std::cout << "  " << automation.blocks.load() << " blocks (" << automation.blocks.load() * 82 << " changes) in "
                  << seconds << " s; " << (counter.passes - before) << " paint passes, " << rate << " a second\n";
        return rate;
    }

    // Once the automation stops, the views show the parameters' values.
    void expectViewsShowTheParameters (bool eqTab)
    {
        qv::test::pumpMessages (200);
        auto& p = panel();
        const auto near = [] (double a, double b, double range) { return std::abs (a - b) <= 1.0e-4 * range + 1.0e-6; };
        const char* knobs[] { ids::kDecayS, nullptr, ids::kEarlyLateDb, ids::kStereoPct, ids::kMixPct };
        const auto shown = [&] {
            for (int i = 0; i < 5; ++i)
                if (knobs[i] != nullptr)
                {
                    auto& knob = p.getKnobStrip().getKnob (i);
                    if (! near (knob.getValue(), value (knobs[i]), knob.getMaximum() - knob.getMinimum()))
                        return false;
                }
            if (! qv::room::ui::sameRoomParams (p.getRoomView().getPreview().params, p.getBridge().getRoomParams()))
                return false;
            if (p.isBypassLookOn() != (value (ids::kBypass) > 0.5f)
                || p.getHeader().getBypassButton().on != (value (ids::kBypass) > 0.5f))
                return false;
            if (p.isMoreOpen())
            {
                const char* more[] { ids::kDiffusionPct, ids::kLowDecayX, ids::kSourceWidthM, ids::kDirectDb, ids::kOutputDb };
                for (int i = 0; i < 5; ++i)
                {
                    auto& slider = p.getMorePanel().getSlider (i);
                    if (! near (slider.getValue(), value (more[i]), slider.getMaximum() - slider.getMinimum()))
                        return false;
                }
            }
            if (eqTab)
            {
                auto& impl = p.getEqOverlay().getImpl();
                for (int b = 0; b < 8; ++b)
                {
                    const auto& band = impl.bands[(size_t) b];
                    if (band.on != (value (qv::room::bandParamId (b + 1, "on")) > 0.5f)
                        || ! near (band.frequency, value (qv::room::bandParamId (b + 1, "freq_hz")), 30000.0)
                        || ! near (band.gain, value (qv::room::bandParamId (b + 1, "gain_db")), 60.0))
                        return false;
                }
                if (impl.eqOn != (value (ids::kPostEqOn) > 0.5f))
                    return false;
            }
            return true;
        };
        EXPECT_TRUE (pumpUntil (shown)) << "the views do not show the last automated values";
    }
};

TEST_F (AutomationWindow, TheWindowPaintsAtMostAtItsTickAndShowsTheLastValues)
{
    // Each tick may end one paint pass; a little room for the first paints and timer jitter.
    const double allowedRate = 1000.0 / qv::room::ui::RoomPanel::kTickMs + 2.0;

    panel().setMoreOpen (true);
    std::cout << "Room tab, More open:\n";
    EXPECT_LE (automate(), allowedRate);
    expectViewsShowTheParameters (false);

    panel().setActiveTab (1);
    std::cout << "EQ tab:\n";
    EXPECT_LE (automate(), allowedRate);
    expectViewsShowTheParameters (true);
}
} // namespace
