/*
 * Tests writePresetFile, the preset folder lock and the preset listing on a temporary folder tree,
 * using the small test processor's parameters. A save creates missing folders and takes a lock
 * file that stays in place after use. A save refuses to replace an existing file unless it is
 * confirmed, and when expected bytes are passed, the file must still hold exactly those bytes.
 * Targets that are directories or symlinks, names that differ only in case, and a lock held
 * elsewhere are all refused without touching the files. POSIX pipes, fork and flock are used to
 * show that a lock held by another process makes a save fail at once.
 */
#include "plugin/PresetFile.h"
#include "plugin/PresetFolderLock.h"
#include "plugin/PresetSaver.h"
#include "plugin/MiniParamProcessor.h"
#include "plugin/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace qv::room
{
namespace
{
// These refusal texts are compared verbatim with getErrorMessage.
const char* const kExists = "A preset with this name already exists.";
const char* const kChanged =
    "This preset changed while the confirmation was open. Save again to review the latest file.";
const char* const kBusy = "The preset folder is busy or cannot be locked. Try saving again.";
const char* const kNotRegular = "The preset destination is not a regular file.";
const char* const kCase = "A preset with this name already exists with different capitalization.";

UserPreset preset (const juce::String& name, float diffusion = 40.0f)
{
    // The seven values match the test processor's parameters. Diffusion is a parameter so tests
    // can tell which save was written last.
    UserPreset p;
    p.name = name;
    p.values = { { "room_height_m", 2.1f }, { "decay_s", 0.1f }, { "diffusion_pct", diffusion },
                 { "post1_on", 0.0f }, { "post1_type", 0.0f }, { "post1_slope_db", 12.0f },
                 { "predelay_sync", 0.0f } };
    return p;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Files and folders are listed without following symlinks, so links appear under their own
    // names. The case-sensitive sort puts names starting with "." before capital letters.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

class PresetSaverTest : public ::testing::Test
{
protected:
    testing::MiniParamProcessor processor;
    testing::TempFolder temp;
    // The folder is nested and does not exist yet, so a save must create every level.
    juce::File folder = temp.child ("Ulvenmarke/Room/Presets");

    juce::File target (const juce::String& name) const { return folder.getChildFile (name + ".qvroompreset"); }

    float diffusionIn (const juce::File& f)
    {
        UserPreset out;
        const auto r = readPresetFile (f, processor.state, out);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        // The function returns -1 on a failed read, so the equality checks that follow also fail.
        return r.wasOk() ? out.values.at ("diffusion_pct") : -1.0f;
    }

    // Saves "Big Room" with diffusion 10 so later saves have something to replace.
    juce::MemoryBlock saveFirst()
    {
        // The bytes returned here are what later saves pass as the expected bytes of "Big Room".
        EXPECT_TRUE (writePresetFile (folder, preset ("Big Room", 10.0f), false, nullptr).wasOk());
        return testing::readAll (target ("Big Room"));
    }
};
} // namespace

TEST_F (PresetSaverTest, NewNameCreatesFolderLockAndFile)
{
    ASSERT_FALSE (folder.exists());
    const auto r = writePresetFile (folder, preset ("Big Room"), false, nullptr);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // Only the lock and the preset remain in the folder; no temporary file is left.
    EXPECT_EQ (namesIn (folder), juce::StringArray ({ ".qvroom-preset-bank.lock", "Big Room.qvroompreset" }));
    EXPECT_EQ (diffusionIn (target ("Big Room")), 40.0f);

    const auto text = target ("Big Room").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The root attributes are written in the order version, stateVersion, name.
    EXPECT_TRUE (text.contains ("<UlvenmarkeRoomPreset version=\"1\" stateVersion=\"5\" name=\"Big Room\">"));
}

TEST_F (PresetSaverTest, ExistingNameNeedsConfirmationAndUnchangedBytes)
{
    const auto first = saveFirst();

    struct Case { const char* what; bool confirmed; int expected; const char* message; };
    // expected: 0 none, 1 the current bytes, 2 stale bytes
    const Case cases[] = {
        { "unconfirmed", false, 0, kExists },
        { "unconfirmed with bytes", false, 1, kExists },
        { "confirmed, stale bytes", true, 2, kChanged },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryBlock stale ("other", 5);
        // Case 1 passes the file's real bytes and case 2 passes bytes that differ from them.
        const auto* expected = c.expected == 0 ? nullptr : (c.expected == 1 ? &first : &stale);
        // Unconfirmed saves are refused as existing whether or not bytes are given. A confirmed
        // save with bytes that do not match the file is refused as changed.
        EXPECT_EQ (writePresetFile (folder, preset ("Big Room", 70.0f), c.confirmed, expected).getErrorMessage(), c.message);
        EXPECT_EQ (testing::readAll (target ("Big Room")), first); // byte for byte
    }

    // A confirmed save with the file's current bytes replaces the file, and the folder still holds
    // only the lock and the preset.
    const auto r = writePresetFile (folder, preset ("Big Room", 70.0f), true, &first);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_EQ (diffusionIn (target ("Big Room")), 70.0f);
    EXPECT_EQ (namesIn (folder).size(), 2);

    // Confirmed without expected bytes replaces too.
    ASSERT_TRUE (writePresetFile (folder, preset ("Big Room", 80.0f), true, nullptr).wasOk());
    EXPECT_EQ (diffusionIn (target ("Big Room")), 80.0f);
}

TEST_F (PresetSaverTest, ExpectedBytesWithoutAnExistingFile)
{
    const auto first = saveFirst();
    // Expected bytes without confirmation are refused for a new name, because bytes alone are not
    // a confirmation.
    EXPECT_EQ (writePresetFile (folder, preset ("New Room"), false, &first).getErrorMessage(),
               "Replacement was not confirmed.");

    ASSERT_TRUE (target ("Big Room").deleteFile());
    // The save is confirmed and has expected bytes, but the file is gone. This counts as a change,
    // and nothing is created.
    EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), true, &first).getErrorMessage(), kChanged);
    EXPECT_FALSE (target ("Big Room").exists());
}

TEST_F (PresetSaverTest, NameDifferingOnlyInCaseIsRefused)
{
    ASSERT_TRUE (writePresetFile (folder, preset ("big room", 10.0f), false, nullptr).wasOk());
    for (bool confirmed : { false, true })
    {
        SCOPED_TRACE (confirmed);
        // Confirmation does not override a clash that differs only in case, and the other file
        // keeps its content.
        EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), confirmed, nullptr).getErrorMessage(), kCase);
    }
    EXPECT_FALSE (target ("Big Room").exists());
    EXPECT_EQ (diffusionIn (target ("big room")), 10.0f);
}

TEST_F (PresetSaverTest, TargetThatIsNotAPlainFileIsRefused)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto real = testing::writeFile (temp.child ("elsewhere.qvroompreset"), "keep");
    struct Case { const char* what; std::function<void (const juce::File&)> make; };
    const Case cases[] = {
        { "directory", [] (const juce::File& t) { t.createDirectory(); } },
        { "link to a file", [&] (const juce::File& t) { ::symlink (real.getFullPathName().toRawUTF8(), t.getFullPathName().toRawUTF8()); } },
        { "dangling link", [] (const juce::File& t) { ::symlink ("nowhere", t.getFullPathName().toRawUTF8()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto t = target ("Big Room");
        c.make (t);
        // Without confirmation, each non-file target still counts as an existing name.
        EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), false, nullptr).getErrorMessage(), kExists);
        // With confirmation, the target is refused instead of being replaced or followed.
        EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), true, nullptr).getErrorMessage(), kNotRegular);
        ::unlink (t.getFullPathName().toRawUTF8());
        t.deleteRecursively();
    }
    // The symlink's target file was never written through.
    EXPECT_EQ (real.loadFileAsString(), "keep");
}

TEST_F (PresetSaverTest, InvalidNameOrFolderIsRefused)
{
    // The name is checked before any folder is created.
    EXPECT_EQ (writePresetFile (folder, preset ("A/B"), false, nullptr).getErrorMessage(),
               "Use a name of 1 to 80 characters without path separators or reserved filename characters.");
    EXPECT_FALSE (folder.exists());

    const auto notAFolder = testing::writeFile (temp.child ("plain"), "x");
    // A folder under a plain file cannot be created. The test requires only that the save fails
    // with some message.
    const auto r = writePresetFile (notAFolder.getChildFile ("Presets"), preset ("Big Room"), false, nullptr);
    EXPECT_TRUE (r.failed());
    EXPECT_FALSE (r.getErrorMessage().isEmpty());
}

TEST_F (PresetSaverTest, LockHeldByAnotherProcessGivesBusyAtOnce)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto lockPath = folder.getChildFile (".qvroom-preset-bank.lock").getFullPathName();

    // ready tells the parent whether the child holds the lock, and release keeps the child holding
    // it until the parent writes.
    int ready[2], release[2];
    ASSERT_EQ (::pipe (ready), 0);
    ASSERT_EQ (::pipe (release), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // Only async-signal-safe calls in the child of a threaded process.
        const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT, 0644);
        // LOCK_NB keeps the child from blocking. ok = 0 reports to the parent that the lock could
        // not be taken.
        const char ok = (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
        (void) ! ::write (ready[1], &ok, 1);
        // The child blocks until the parent writes to release, then leaves with _exit, so no
        // handlers or destructors it inherited from the parent run.
        char c;
        (void) ! ::read (release[0], &c, 1);
        ::_exit (0);
    }

    char ok = 0;
    // The parent waits until the child reports that it holds the lock.
    ASSERT_EQ (::read (ready[0], &ok, 1), 1);
    ASSERT_EQ (ok, 1);

    // The save fails at once with the busy message instead of waiting, and no preset file is
    // written.
    EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), false, nullptr).getErrorMessage(), kBusy);
    EXPECT_FALSE (target ("Big Room").exists());

    (void) ! ::write (release[1], "x", 1);
    // The parent waits for the child to exit, so its lock is released before the next save.
    int status = 0;
    ::waitpid (child, &status, 0);
    for (int fd : { ready[0], ready[1], release[0], release[1] })
        ::close (fd);

    // Once the other holder is gone, the same save succeeds.
    EXPECT_TRUE (writePresetFile (folder, preset ("Big Room"), false, nullptr).wasOk());
}

TEST_F (PresetSaverTest, LockExcludesASecondHolderInTheSameProcess)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto lockFile = folder.getChildFile (".qvroom-preset-bank.lock");
    {
        const PresetFolderLock first (lockFile);
        ASSERT_TRUE (first.isLocked());
        // A second lock on the same file fails even within the same process, and so does a save.
        EXPECT_FALSE (PresetFolderLock (lockFile).isLocked());
        EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), false, nullptr).getErrorMessage(), kBusy);
    }
    EXPECT_TRUE (PresetFolderLock (lockFile).isLocked()); // released by closing
    EXPECT_TRUE (lockFile.existsAsFile());                // and never deleted
}

TEST_F (PresetSaverTest, LockFileThatIsALinkOrFolderCannotBeLocked)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto lockFile = folder.getChildFile (".qvroom-preset-bank.lock");
    const auto real = testing::writeFile (temp.child ("real.lock"), "");
    // A lock path that is a symlink makes the save report busy instead of locking through the
    // link.
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), false, nullptr).getErrorMessage(), kBusy);

    ::unlink (lockFile.getFullPathName().toRawUTF8());
    // A lock path that is a directory is refused with the same busy message, and no preset is
    // written.
    lockFile.createDirectory();
    EXPECT_EQ (writePresetFile (folder, preset ("Big Room"), false, nullptr).getErrorMessage(), kBusy);
    EXPECT_FALSE (target ("Big Room").exists());
}

TEST_F (PresetSaverTest, ListingShowsOnlyPresetFilesSortedIgnoringCase)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Only regular files ending in .qvroompreset at the top level are listed. The text file, the
    // temporary file, the directory named like a preset and the file inside sub are all left out.
    for (auto name : { "b.qvroompreset", "A.qvroompreset", "c.txt", ".qvroom-save-0123.tmp" })
        testing::writeFile (folder.getChildFile (name), "x");
    folder.getChildFile ("sub.qvroompreset").createDirectory();
    folder.getChildFile ("sub").getChildFile ("inner.qvroompreset").create();
    ::symlink (folder.getChildFile ("b.qvroompreset").getFullPathName().toRawUTF8(),
               folder.getChildFile ("C link.qvroompreset").getFullPathName().toRawUTF8());

    juce::StringArray names;
    for (const auto& f : listPresetFiles (folder))
        names.add (f.getFileName());
    // A symlink to a preset file is listed. The sort ignores case, giving A, b, then C link.
    EXPECT_EQ (names, juce::StringArray ({ "A.qvroompreset", "b.qvroompreset", "C link.qvroompreset" }));
}

TEST_F (PresetSaverTest, TemporaryFileLeftByACrashIsNeverAPresetAndIsCleanedUp)
{
    saveFirst();
    // The leftover file is named like a save's temporary file.
    const auto leftover = testing::writeFile (folder.getChildFile (".qvroom-save-deadbeef.tmp"), "half a preset");
    // Only the saved preset is listed; the temporary file is not.
    EXPECT_EQ (listPresetFiles (folder).size(), 1);

    ASSERT_TRUE (writePresetFile (folder, preset ("Other Room"), false, nullptr).wasOk());
    // The next save removes the leftover file.
    EXPECT_FALSE (leftover.exists());
    EXPECT_EQ (namesIn (folder),
               juce::StringArray ({ ".qvroom-preset-bank.lock", "Big Room.qvroompreset", "Other Room.qvroompreset" }));
}

TEST_F (PresetSaverTest, PresetFolderIsUnderTheUserDataFolder)
{
    // The expected folder is built under the user application data directory.
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Ulvenmarke/Room/Presets");
    EXPECT_EQ (presetFolder(), expected);
}
} // namespace qv::room
