#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace juce
{
class ScopedJuceInitialiser_GUI;
}

namespace qv::test
{
// A temporary HOME and XDG_CONFIG_HOME for the process, set before JUCE starts and removed at the
// end; with a display, the window-manager atoms a bare X server lacks are interned first.
class UiTestEnvironment final : public ::testing::Environment
{
public:
    explicit UiTestEnvironment (bool needsDisplay);
    ~UiTestEnvironment() override;

    void SetUp() override;
    void TearDown() override;

    // The temporary home of this process.
    static const std::string& home();

private:
    bool needsDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace qv::test
