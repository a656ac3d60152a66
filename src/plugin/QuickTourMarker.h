#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The quick tour is offered once per user, however many plug-in instances and host processes
// open an editor. A small properties file beside the preferences records the offer; it is only
// touched while a named inter-process lock is held.
namespace qv::room
{
// A named lock that excludes other processes and other holders in this process alike, taken
// without waiting. It is an flock(2) on /var/tmp/<name> (or /tmp/<name>): flock belongs to the
// open file, so two holders in one process exclude each other, and the kernel drops it when the
// holder dies. (juce::InterProcessLock on Linux uses fcntl record locks, which a second holder
// in the same process is always granted, and it reports success when the lock file cannot be
// opened.) [any] thread; one object per holder.
class NamedTryLock
{
public:
    explicit NamedTryLock (const juce::String& name);
    ~NamedTryLock();

    // True when this object now holds the lock; false when it is held elsewhere or the lock
    // file cannot be opened.
    bool tryEnter();
    void exit();
    bool isHeld() const noexcept { return fd >= 0; }

    static juce::File lockFolder();

private:
    juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (NamedTryLock)
};

// "<preferences name without extension>-quick-tour.xml" beside the preferences file.
juce::File quickTourMarkerFile (const juce::File& preferencesFile);

// "UlvenmarkeRoomQuickTour-" + the marker path's 64-bit hash in lower-case hex.
juce::String quickTourLockName (const juce::File& markerFile);

// The options of the marker properties file (XML, saved explicitly).
juce::PropertiesFile::Options quickTourMarkerOptions();

// [message] True for exactly one call per marker across all processes: the one that takes the
// lock without waiting, finds "quick_tour_offered_version" at 0 or below and manages to write 1.
// A busy lock, a marker that is a folder, read-only or damaged, or a failed save give false, so
// a marker that cannot be written never offers the tour again and again.
bool claimQuickTourOffer (const juce::File& preferencesFile);
} // namespace qv::room
