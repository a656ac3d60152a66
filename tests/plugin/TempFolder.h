#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <string>

namespace qv::room::testing
{
// A new folder under the temporary directory, made atomically (test processes run in parallel,
// so a name checked first and created after could be taken by another process meanwhile).
inline juce::File makeFreshTempFolder (const char* prefix)
{
    auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile (juce::String (prefix) + "XXXXXX")
                    .getFullPathName()
                    .toStdString();
    juce::File::getSpecialLocation (juce::File::tempDirectory).createDirectory();
    if (mkdtemp (path.data()) == nullptr)
        return {};
    return juce::File (path);
}

// A fresh, empty folder per test, removed with everything in it afterwards.
class TempFolder
{
public:
    TempFolder()
        : folder (makeFreshTempFolder ("qvroom-test-"))
    {
    }
    ~TempFolder() { folder.deleteRecursively (false); }

    const juce::File& get() const noexcept { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

private:
    juce::File folder;
};

inline juce::File writeFile (const juce::File& f, const void* data, size_t size)
{
    f.deleteFile();
    if (size == 0)
        f.create();
    else
        f.replaceWithData (data, size);
    return f;
}

inline juce::File writeFile (const juce::File& f, const std::string& text)
{
    return writeFile (f, text.data(), text.size());
}

inline juce::MemoryBlock readAll (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block;
}
} // namespace qv::room::testing
