/*
 * Tests the quick-tour marker: a file beside the preferences file whose
 * `quick_tour_offered_version` value records that the tour was offered, guarded by a named
 * try-lock whose name is a hash of the marker path. `claimQuickTourOffer` is expected to return
 * true once, writing 1 into the marker, when the marker is missing or holds 0 or -3, and false
 * when it holds 1 or 7, cannot be written, does not parse, or the lock is held elsewhere. Threads
 * and forked processes race on the same path to check that exactly one wins. LockFileSweeper
 * deletes the lock files those paths leave in the shared lock folder.
 */
#include "TextsTestSupport.h"

#include "plugin/Preferences.h"
#include "plugin/QuickTourMarker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace qv::room;
using qv::room::test::ScopedTempFolder;

namespace
{
// Removes the lock files that a test's marker paths create in the shared lock folder.
class LockFileSweeper
{
public:
    // Builds the lock file path the same way the marker code names its lock: the lock folder's
    // child named after `quickTourLockName` of the marker.
    void add (const juce::File& preferencesFile)
    {
        files.add (NamedTryLock::lockFolder().getChildFile (quickTourLockName (quickTourMarkerFile (preferencesFile))));
    }

    // Runs at scope exit, also when a failed ASSERT has left the test early.
    ~LockFileSweeper()
    {
        for (const auto& f : files)
            f.deleteFile();
    }

private:
    juce::Array<juce::File> files;
};

// Returns the value, or "<unreadable>" when the XML does not parse and "<absent>" when no VALUE
// element has that name; the tests compare against those strings.
juce::String markerValue (const juce::File& marker)
{
    const auto root = juce::parseXML (marker);
    if (root == nullptr)
        return "<unreadable>";

    for (auto* child : root->getChildWithTagNameIterator ("VALUE"))
        if (child->getStringAttribute ("name") == "quick_tour_offered_version")
            return child->getStringAttribute ("val");

    return "<absent>";
}

TEST (QuickTourMarker, NamesFollowThePreferencesFile)
{
    const juce::File preferences ("/home/someone/.config/Ulvenmarke/room.xml");
    const auto marker = quickTourMarkerFile (preferences);
    // The marker sits in the same folder, named from the preferences file's stem with
    // "-quick-tour" appended.
    EXPECT_EQ (marker.getFullPathName(), "/home/someone/.config/Ulvenmarke/room-quick-tour.xml");

    // The hash: h = h * 101 + code point, wrapping at 64 bits, written in lower-case hex.
    juce::uint64 hash = 0;
    for (auto p = marker.getFullPathName().getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + static_cast<juce::uint64> (p.getAndAdvance());
    EXPECT_EQ (quickTourLockName (marker), "UlvenmarkeRoomQuickTour-" + juce::String::toHexString (static_cast<juce::int64> (hash)));
    // '/' is 47 and 'a' is 97, so h = (0 * 101 + 47) * 101 + 97 = 4844, written "12ec".
    EXPECT_EQ (quickTourLockName (juce::File ("/a")), "UlvenmarkeRoomQuickTour-" + juce::String::toHexString ((juce::int64) '/' * 101 + 'a'));
}

TEST (QuickTourMarker, FirstClaimWinsAndIsRecorded)
{
    const ScopedTempFolder folder;
    LockFileSweeper sweeper;
    // Neither the folder nor the preferences file exists yet; the claim must create the folder to
    // write the marker.
    const auto preferencesFile = folder.get().getChildFile ("Ulvenmarke").getChildFile ("room.xml");
    sweeper.add (preferencesFile);

    RoomPreferences preferences (preferencesFile);
    EXPECT_TRUE (preferences.claimQuickTourOffer());

    const auto marker = preferencesFile.getSiblingFile ("room-quick-tour.xml");
    ASSERT_TRUE (marker.existsAsFile());
    EXPECT_EQ (markerValue (marker), "1");
    EXPECT_FALSE (preferencesFile.exists()); // the claim writes only the marker

    // Refusals come from the marker's value, so a fresh RoomPreferences on the same file refuses
    // too.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (preferences.claimQuickTourOffer());
    EXPECT_FALSE (RoomPreferences (preferencesFile).claimQuickTourOffer());
}

TEST (QuickTourMarker, EarlierOrZeroValuesInTheMarker)
{
    const ScopedTempFolder folder;
    LockFileSweeper sweeper;
    const struct
    {
        const char* name;
        const char* value;
        bool claims;
    } cases[] = { { "zero", "0", true }, { "negative", "-3", true }, { "claimed", "1", false }, { "later version", "7", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto preferencesFile = folder.get().getChildFile (c.name).getChildFile ("room.xml");
        sweeper.add (preferencesFile);
        const auto marker = quickTourMarkerFile (preferencesFile);
        // `create` makes the missing folder and an empty file, which `replaceWithText` then fills
        // with a one-value marker.
        ASSERT_TRUE (marker.create());
        ASSERT_TRUE (marker.replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"quick_tour_offered_version\" val=\"")
                                             + c.value + "\"/></PROPERTIES>"));

        EXPECT_EQ (claimQuickTourOffer (preferencesFile), c.claims);
        // A claim rewrites the value to 1; a refusal leaves it untouched, e.g. "7" stays "7".
        EXPECT_EQ (markerValue (marker), juce::String (c.claims ? "1" : c.value));
        // Right after, the marker holds 1 or a value that already refused, so a second call is
        // expected to fail.
        EXPECT_FALSE (claimQuickTourOffer (preferencesFile));
    }
}

TEST (QuickTourMarker, AMarkerThatCannotBeWrittenNeverClaims)
{
    const ScopedTempFolder folder;
    LockFileSweeper sweeper;
    // An effective user id of 0 means running as root.
    const bool root = ::geteuid() == 0; // root writes read-only files anyway

    enum class Setup { folderInTheWay, parentIsAFile, readOnly, damaged, lockHeld };
    const struct
    {
        const char* name;
        Setup setup;
    } cases[] = { { "marker is a folder", Setup::folderInTheWay },
                  { "preferences folder is a file", Setup::parentIsAFile },
                  { "read-only marker", Setup::readOnly },
                  { "damaged marker", Setup::damaged },
                  { "lock held elsewhere", Setup::lockHeld } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.setup == Setup::readOnly && root)
            continue;

        // Each case gets its own folder, named from the case with spaces replaced by underscores.
        const auto base = folder.get().getChildFile (juce::String (c.name).replaceCharacter (' ', '_'));
        ASSERT_TRUE (base.createDirectory());
        auto preferencesFile = base.getChildFile ("room.xml");
        std::unique_ptr<NamedTryLock> otherHolder;
        // Cut off mid-element, so it does not parse as XML.
        juce::String damagedContents = "<PROPERTIES><VALUE name=";

        switch (c.setup)
        {
            case Setup::folderInTheWay:
                ASSERT_TRUE (quickTourMarkerFile (preferencesFile).createDirectory());
                break;
            case Setup::parentIsAFile:
                // A plain file stands where the preferences folder would go, so the marker's
                // folder cannot be created.
                ASSERT_TRUE (base.getChildFile ("Ulvenmarke").replaceWithText ("a file"));
                preferencesFile = base.getChildFile ("Ulvenmarke").getChildFile ("room.xml");
                break;
            case Setup::readOnly:
                ASSERT_TRUE (quickTourMarkerFile (preferencesFile).replaceWithText ("<PROPERTIES/>"));
                ASSERT_TRUE (quickTourMarkerFile (preferencesFile).setReadOnly (true));
                break;
            case Setup::damaged:
                ASSERT_TRUE (quickTourMarkerFile (preferencesFile).replaceWithText (damagedContents));
                break;
            case Setup::lockHeld:
                // A second NamedTryLock on the same name cannot enter while this one holds it, so
                // the claim finds the lock taken.
                otherHolder = std::make_unique<NamedTryLock> (quickTourLockName (quickTourMarkerFile (preferencesFile)));
                ASSERT_TRUE (otherHolder->tryEnter());
                break;
        }
        // Added after the switch because the parentIsAFile case points `preferencesFile`
        // elsewhere.
        sweeper.add (preferencesFile);

        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE (claimQuickTourOffer (preferencesFile));

        // A failed claim leaves a damaged marker byte for byte as it was.
        if (c.setup == Setup::damaged)
            EXPECT_EQ (quickTourMarkerFile (preferencesFile).loadFileAsString(), damagedContents);
        // The read-only marker keeps its empty properties; no value was ever written.
        if (c.setup == Setup::readOnly)
            EXPECT_EQ (markerValue (quickTourMarkerFile (preferencesFile)), "<absent>");
        if (c.setup == Setup::lockHeld)
        {
            // A claim that loses the lock writes nothing, so once the lock is released the next
            // claim still succeeds.
            EXPECT_FALSE (quickTourMarkerFile (preferencesFile).exists());
            otherHolder.reset();
            EXPECT_TRUE (claimQuickTourOffer (preferencesFile)); // once the holder lets go
        }
    }
}

TEST (NamedTryLock, ExcludesASecondHolderInTheSameProcess)
{
    // A random name keeps separate runs off each other's lock; its lock file is deleted by hand at
    // the end.
    const auto name = "qv-texts-test-lock-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    NamedTryLock first (name), second (name);

    EXPECT_TRUE (first.tryEnter());
    EXPECT_FALSE (second.tryEnter());
    // A holder cannot take its own lock twice.
    EXPECT_FALSE (first.tryEnter()); // not re-entrant: one hold per object
    first.exit();
    EXPECT_TRUE (second.tryEnter());
    second.exit();
    NamedTryLock::lockFolder().getChildFile (name).deleteFile();
}

TEST (QuickTourMarker, ConcurrentInstancesClaimOnce)
{
    const ScopedTempFolder folder;
    LockFileSweeper sweeper;
    constexpr int kRounds = 40;
    constexpr int kThreads = 4;

    for (int round = 0; round < kRounds; ++round)
    {
        const auto preferencesFile = folder.get().getChildFile ("round" + juce::String (round)).getChildFile ("room.xml");
        sweeper.add (preferencesFile);

        std::atomic<int> claims { 0 };
        // Every thread waits at the latch, so all four call `claimQuickTourOffer` at about the
        // same moment.
        std::latch start (kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back ([&] {
                start.arrive_and_wait();
                if (claimQuickTourOffer (preferencesFile))
                    ++claims;
            });
        // Joined before `claims` is read; the threads hold references to `claims`, `start` and
        // `preferencesFile`.
        for (auto& t : threads)
            t.join();

        // Losers of the lock give up at once; every caller after the winner finds the marker set.
        ASSERT_EQ (claims.load(), 1) << "round " << round;
    }
}

TEST (QuickTourMarker, TwoProcessesClaimOnce)
{
    const ScopedTempFolder folder;
    LockFileSweeper sweeper;
    constexpr int kRounds = 30;

    for (int round = 0; round < kRounds; ++round)
    {
        const auto preferencesFile = folder.get().getChildFile ("round" + juce::String (round)).getChildFile ("room.xml");
        sweeper.add (preferencesFile);

        // Both children block on the pipe; closing its write end releases them together.
        int go[2];
        // The children block reading the pipe until every write end is closed, when `read` returns
        // 0.
        ASSERT_EQ (::pipe (go), 0);

        std::vector<pid_t> children;
        for (int i = 0; i < 2; ++i)
        {
            const auto child = ::fork();
            if (child == 0)
            {
                ::close (go[1]);
                char byte;
                while (::read (go[0], &byte, 1) < 0 && errno == EINTR) {}
                // _exit: the child must not run the parent's test teardown or static destructors.
                ::_exit (claimQuickTourOffer (preferencesFile) ? 0 : 1);
            }
            // After a failed fork no more children are started; the parent still closes both ends
            // below, so those already running go on.
            if (child < 0)
                break;
            children.push_back (child);
        }

        // Closing both ends releases the children (also after a failed fork, so none is left waiting).
        ::close (go[0]);
        ::close (go[1]);

        int claims = 0;
        for (const auto child : children)
        {
            int status = 0;
            // Exit status 0 means the child claimed and 1 that it did not; a signal or any other
            // status fails the test.
            ASSERT_EQ (::waitpid (child, &status, 0), child);
            ASSERT_TRUE (WIFEXITED (status));
            ASSERT_LE (WEXITSTATUS (status), 1);
            claims += WEXITSTATUS (status) == 0 ? 1 : 0;
        }

        // Checked only after every started child has been reaped, so none is left behind.
        ASSERT_EQ (children.size(), 2u) << "fork failed";
        ASSERT_EQ (claims, 1) << "round " << round;
        EXPECT_EQ (markerValue (quickTourMarkerFile (preferencesFile)), "1");
    }
}
} // namespace
