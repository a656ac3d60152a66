#include "plugin/PresetFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::room
{
PresetFolderLock::PresetFolderLock (const juce::File& lockFile)
{
    // O_NONBLOCK keeps a FIFO planted at the lock path from blocking the open; the type check
    // below refuses it anyway.
    do
        fd = ::open (lockFile.getFullPathName().toRawUTF8(),
                     O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return;

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return;

    int rc = 0;
    do
        rc = ::flock (fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);

    locked = rc == 0;
}

PresetFolderLock::~PresetFolderLock()
{
    // Closing the last descriptor of the open file description releases the flock.
    if (fd >= 0)
        ::close (fd);
}
} // namespace qv::room
