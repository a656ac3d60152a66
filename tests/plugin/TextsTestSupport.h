#pragma once

#include "TempFolder.h"
#include "plugin/Units.h"

#include <juce_core/juce_core.h>

namespace qv::room::test
{
// Pins the process-wide unit system and region for one test and puts back what was there.
class ScopedLocale
{
public:
    ScopedLocale (locale::Units units, const juce::String& region)
        : previousUnits (locale::getUnits()), previousRegion (locale::getRegionOverride())
    {
        locale::storeUnits (units);
        locale::setRegionOverride (region);
    }

    ~ScopedLocale()
    {
        locale::storeUnits (previousUnits);
        locale::setRegionOverride (previousRegion);
    }

private:
    locale::Units previousUnits;
    juce::String previousRegion;
};

// A fresh folder under the system temp folder, removed with everything in it.
class ScopedTempFolder
{
public:
    ScopedTempFolder()
        : folder (testing::makeFreshTempFolder ("qv-texts-test-"))
    {
    }

    ~ScopedTempFolder()
    {
        // Read-only files a test left behind must not keep the folder alive.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setReadOnly (false);
        folder.deleteRecursively();
    }

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace qv::room::test
