#include "plugin/QuickTourMarker.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv::room
{
namespace
{
constexpr const char* kOfferedKey = "quick_tour_offered_version";
}

NamedTryLock::NamedTryLock (const juce::String& name)
    : file (lockFolder().getChildFile (name))
{
}

NamedTryLock::~NamedTryLock()
{
    exit();
}

juce::File NamedTryLock::lockFolder()
{
    const juce::File varTmp ("/var/tmp");
    return varTmp.isDirectory() ? varTmp : juce::File ("/tmp");
}

bool NamedTryLock::tryEnter()
{
    if (fd >= 0)
        return false;

    // Read-only is enough for flock, so a lock file left by another account still works;
    // O_NOFOLLOW keeps a planted link in the shared folder from redirecting us.
    int handle = -1;
    do
        handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    while (handle < 0 && errno == EINTR);

    if (handle < 0)
        return false;

    int result = -1;
    do
        result = ::flock (handle, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        ::close (handle);
        return false;
    }

    fd = handle;
    return true;
}

void NamedTryLock::exit()
{
    if (fd < 0)
        return;

    // Closing the only descriptor of the open file releases the flock. The lock file stays:
    // unlinking it would let a late opener lock an orphaned inode.
    ::close (fd);
    fd = -1;
}

juce::File quickTourMarkerFile (const juce::File& preferencesFile)
{
    return preferencesFile.getSiblingFile (preferencesFile.getFileNameWithoutExtension() + "-quick-tour.xml");
}

juce::String quickTourLockName (const juce::File& markerFile)
{
    auto hash = static_cast<juce::uint64> (markerFile.hashCode64());

    juce::String hex;
    do
    {
        hex = juce::String::charToString ("0123456789abcdef"[hash & 15u]) + hex;
        hash >>= 4;
    } while (hash != 0);

    return "UlvenmarkeRoomQuickTour-" + hex;
}

juce::PropertiesFile::Options quickTourMarkerOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ulvenmarke Room Quick Tour";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}

bool claimQuickTourOffer (const juce::File& preferencesFile)
{
    const auto marker = quickTourMarkerFile (preferencesFile);

    NamedTryLock lock (quickTourLockName (marker));
    if (! lock.tryEnter())
        return false;

    if (marker.isDirectory() || (marker.existsAsFile() && ! marker.hasWriteAccess()))
        return false;

    juce::PropertiesFile properties (marker, quickTourMarkerOptions());
    if (! properties.isValidFile())
        return false;

    if (properties.getIntValue (kOfferedKey, 0) > 0)
        return false;

    properties.setValue (kOfferedKey, 1);
    const bool saved = properties.save();
    // A failed save must not be retried when the file closes: the claim is already refused.
    properties.setNeedsToBeSaved (false);
    return saved;
}
} // namespace qv::room
