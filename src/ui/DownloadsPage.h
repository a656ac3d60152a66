#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The maker's download page. Its address is fixed when the plug-in is built (the CMake cache
// variable QV_DOWNLOADS_URL, checked there and again at compile time to be a plain https address):
// JUCE 7 on Linux hands the address to a shell, so it is never built from preferences, preset files
// or any other input. Message thread.
namespace qv::ui
{
// The configured address.
const juce::String& downloadsUrl();

// Opens downloadsUrl in the default browser (or hands it to the launcher a test installed).
void openDownloadsPage();

// Replaces the browser launch; an empty function restores the real one. Returns the previous
// launcher (empty when it was the real one). For tests.
using BrowserLauncher = std::function<void (const juce::String& url)>;
BrowserLauncher setBrowserLauncher (BrowserLauncher);
} // namespace qv::ui
