/*
 * Holds the download address fixed at build time and opens it. A constexpr checker runs in
 * static_asserts, so a build whose QV_DOWNLOADS_URL is not a plain https address fails to compile.
 * openDownloadsPage hands the address either to a launcher function installed through
 * setBrowserLauncher or to JUCE's default-browser launch. The launcher lives in a function-local
 * static that both paths share.
 */
#include "ui/DownloadsPage.h"

#include <string_view>

#ifndef QV_DOWNLOADS_URL
 #error "QV_DOWNLOADS_URL must be defined by the build (see src/CMakeLists.txt)"
#endif

namespace qv::ui
{
namespace
{
// https://, a host of letters, digits, dots and hyphens, an optional port, then a path of
// unreserved characters, '%' and '/': nothing a shell or the quoting around it would read.
constexpr bool isPlainHttpsUrl (std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    // substr clamps, so a string shorter than the scheme just compares unequal.
    if (url.substr (0, scheme.size()) != scheme)
        return false;

    const auto isAlnum = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    size_t i = scheme.size();
    const size_t hostStart = i;
    while (i < url.size() && (isAlnum (url[i]) || url[i] == '.' || url[i] == '-'))
        ++i;
    if (i == hostStart || url[hostStart] == '.' || url[hostStart] == '-')
        return false;

    if (i < url.size() && url[i] == ':')
    {
        const size_t portStart = ++i;
        while (i < url.size() && url[i] >= '0' && url[i] <= '9')
            ++i;
        if (i == portStart)
            return false;
    }

    // After the host and port only the end of the string or '/' may follow, so a query ("?") or a
    // user part ("@") is refused here.
    if (i < url.size() && url[i] != '/')
        return false;
    for (; i < url.size(); ++i)
    {
        const char c = url[i];
        // Quotes, spaces, '$', '&', '?' and '#' are all refused in the path.
        if (! (isAlnum (c) || c == '.' || c == '-' || c == '_' || c == '~' || c == '%' || c == '/'))
            return false;
    }
    return true;
}

// The first assertion accepts an address; the others refuse a quote followed by shell text, plain
// http, and a query holding "$(".
static_assert (isPlainHttpsUrl ("https://ulvenmarke.example/downloads/qv-room"));
static_assert (! isPlainHttpsUrl ("https://x.example/\"; rm -rf ~"));
static_assert (! isPlainHttpsUrl ("http://x.example/"));
static_assert (! isPlainHttpsUrl ("https://x.example/a?b=$(id)"));
static_assert (isPlainHttpsUrl (QV_DOWNLOADS_URL), "QV_DOWNLOADS_URL is not a plain https address");

BrowserLauncher& installedLauncher()
{
    // Empty until a test installs a launcher; it is built on first use.
    static BrowserLauncher launcher;
    return launcher;
}
} // namespace

const juce::String& downloadsUrl()
{
    // The string is built once, on first use.
    static const juce::String url (QV_DOWNLOADS_URL);
    return url;
}

void openDownloadsPage()
{
    // An installed launcher takes the place of the browser.
    if (auto& launcher = installedLauncher())
        launcher (downloadsUrl());
    else
        juce::URL (downloadsUrl()).launchInDefaultBrowser();
}

BrowserLauncher setBrowserLauncher (BrowserLauncher launcher)
{
    // The old launcher is returned; it is empty when none was installed.
    auto previous = std::move (installedLauncher());
    installedLauncher() = std::move (launcher);
    return previous;
}
} // namespace qv::ui
