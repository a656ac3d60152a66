#include "support/UiTestEnvironment.h"

#include "XAtoms.h"
#include "ui/room/SurfaceTextureWarmup.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>

namespace qv::test
{
namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}
} // namespace

UiTestEnvironment::UiTestEnvironment (bool display) : needsDisplay (display) {}
UiTestEnvironment::~UiTestEnvironment() = default;

const std::string& UiTestEnvironment::home()
{
    return homePath();
}

void UiTestEnvironment::SetUp()
{
    char pattern[] = "/tmp/qv-ui-test-XXXXXX";
    const char* dir = mkdtemp (pattern);
    ASSERT_NE (dir, nullptr);
    homePath() = dir;
    setenv ("HOME", dir, 1);
    setenv ("XDG_CONFIG_HOME", (homePath() + "/.config").c_str(), 1);

    if (needsDisplay)
    {
        std::string error;
        ASSERT_TRUE (qv::xdisplay::internWindowManagerAtoms (error)) << error;
    }
    juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    // Real-window tests time the message loop: the room's surface textures exist before the first
    // editor opens, so no background build competes with them and no first render of the textured
    // room lands inside a timed wait.
    if (needsDisplay)
        qv::room::ui::prepareAllSurfaceTextures();
}

void UiTestEnvironment::TearDown()
{
    juce.reset();
    std::error_code ignored;
    if (! homePath().empty())
        std::filesystem::remove_all (homePath(), ignored);
}
} // namespace qv::test
