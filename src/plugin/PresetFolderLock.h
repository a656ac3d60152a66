#pragma once

#include <juce_core/juce_core.h>

namespace qv::room
{
// An exclusive, non-waiting lock on a lock file, held for the object's lifetime.
//
// The file is opened (created if absent) without following a link and must be a regular file;
// the lock is flock(LOCK_EX | LOCK_NB), which belongs to the open file description, so a second
// lock in the same process (another plug-in instance in the same host) is refused as well as one
// in another process. Record locks (fcntl) would not exclude the same process. The file itself
// is never deleted: only holding the lock means "locked".
class PresetFolderLock
{
public:
    // Tries once, without waiting. [message]
    explicit PresetFolderLock (const juce::File& lockFile);
    ~PresetFolderLock();

    bool isLocked() const noexcept { return locked; }

    PresetFolderLock (const PresetFolderLock&) = delete;
    PresetFolderLock& operator= (const PresetFolderLock&) = delete;

private:
    int fd = -1;
    bool locked = false;
};
} // namespace qv::room
