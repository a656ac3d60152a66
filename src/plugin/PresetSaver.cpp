/*
 * Saves the processor's current parameters as a preset file and lists the preset folder.
 * saveUserPreset snapshots every parameter except bypass and runs the snapshot through
 * parsePresetTree, so nothing is saved that a load would refuse. It then hands the result to
 * writePresetFile, which works under the folder lock. That function removes leftover temporary
 * files and checks the name, case collisions and the expected bytes. It writes and fsyncs a fresh
 * temporary file, then publishes it by rename when replacing or by hard link when creating. The UI
 * store learns of the new preset only after the file is published.
 */
#include "plugin/PresetSaver.h"

#include "plugin/PresetFile.h"
#include "plugin/PresetFolderLock.h"
#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qv::room
{
namespace
{
namespace fs = std::filesystem;

fs::path toPath (const juce::File& f) { return fs::path (f.getFullPathName().toStdString()); }

// Link status: a link counts as present even when it dangles.
fs::file_status linkStatus (const juce::File& f)
{
    // Errors are swallowed: a failed lookup yields an unknown status, which fs::exists reports as
    // absent.
    std::error_code error;
    return fs::symlink_status (toPath (f), error);
}

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        // write may accept fewer bytes than asked, so the loop advances by n and asks again for
        // the rest.
        const auto n = ::write (fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure so the loop cannot spin forever on a descriptor that
        // makes no progress.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

void syncFolder (const juce::File& folder)
{
    // Syncing the directory makes the new name from rename or link durable; failing to open or
    // sync is ignored.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// A not yet existing sibling file, created exclusively and deleted when this goes out of scope.
class SaveTempFile
{
public:
    explicit SaveTempFile (const juce::File& folder)
    {
        // Each try uses a random 64-bit hex name; only a name clash (EEXIST) leads to another try,
        // and any other open error stops at once.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            const auto name = juce::String (kPresetTempPrefix)
                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + ".tmp";
            file = folder.getChildFile (name);
            // O_EXCL with O_NOFOLLOW means this never opens a file or link that was already there.
            fd = ::open (file.getFullPathName().toRawUTF8(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        created = fd >= 0;
    }

    ~SaveTempFile()
    {
        closeFile();
        // After a hard link this removes only the temporary name, leaving the preset name; after a
        // rename the name is gone and the failed remove is ignored.
        if (created)
        {
            std::error_code error;
            fs::remove (toPath (file), error);
        }
    }

    // Writes the bytes and forces them to disk, so a published name never points at a file a
    // crash could leave empty.
    bool write (const juce::MemoryBlock& bytes)
    {
        if (fd < 0)
            return false;
        const bool ok = writeAll (fd, bytes.getData(), bytes.getSize()) && ::fsync (fd) == 0;
        // The descriptor is closed even when writing failed, and a failing close also fails the
        // write, since close can report deferred write errors.
        return closeFile() && ok;
    }

    const juce::File& getFile() const noexcept { return file; }

private:
    bool closeFile()
    {
        if (fd < 0)
            return true;
        const bool ok = ::close (fd) == 0;
        fd = -1;
        return ok;
    }

    juce::File file;
    int fd = -1;
    bool created = false;
};

// Temporary files exist only while their writer holds the folder lock; any seen by the holder
// were left by a save that crashed.
void removeStaleTempFiles (const juce::File& folder)
{
    std::error_code error;
    // Iteration stops at the first directory error; removal errors are ignored.
    fs::directory_iterator it (toPath (folder), error), end;
    for (; ! error && it != end; it.increment (error))
    {
        const auto name = juce::String (it->path().filename().string());
        if (name.startsWith (kPresetTempPrefix) && name.endsWith (".tmp"))
        {
            std::error_code ignored;
            fs::remove (it->path(), ignored);
        }
    }
}

juce::MemoryBlock presetFileBytes (const UserPreset& preset)
{
    juce::MemoryOutputStream out;
    // If the tree cannot become XML, the block stays empty.
    if (auto xml = makePresetTree (preset).createXml())
        xml->writeTo (out, juce::XmlElement::TextFormat());
    return out.getMemoryBlock();
}

const char* const kChangedMessage =
    "This preset changed while the confirmation was open. Save again to review the latest file.";
const char* const kExistsMessage = "A preset with this name already exists.";
} // namespace

juce::File presetFolder()
{
    // This only builds the path; callers such as writePresetFile create it.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Ulvenmarke")
        .getChildFile ("Room")
        .getChildFile ("Presets");
}

juce::Array<juce::File> listPresetFiles (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kPresetFileExtension,
                                        juce::File::FollowSymlinks::yes);
    // A name that starts with the temporary prefix is dropped even when it ends in the preset
    // extension.
    files.removeIf ([] (const juce::File& f) { return f.getFileName().startsWith (kPresetTempPrefix); });

    struct ByNameIgnoringCase
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareIgnoreCase (b.getFileName());
        }
    } comparator;
    files.sort (comparator, true);
    return files;
}

bool presetStillMatches (const juce::MemoryBlock* expected, const juce::File& target)
{
    // With no expected bytes there is nothing to compare, so a plain create or an unguarded
    // overwrite passes.
    if (expected == nullptr)
        return true;
    juce::MemoryBlock current;
    return readPresetBytes (target, current).wasOk() && current == *expected;
}

bool createHardLink (const juce::File& existing, const juce::File& newFile)
{
    std::error_code error;
    fs::create_hard_link (toPath (existing), toPath (newFile), error);
    return ! error;
}

juce::Result writePresetFile (const juce::File& folder,
                              const UserPreset& preset,
                              bool replacementConfirmed,
                              const juce::MemoryBlock* expectedBytes)
{
    if (! isValidPresetName (preset.name))
        return juce::Result::fail (
            "Use a name of 1 to 80 characters without path separators or reserved filename characters.");

    if (auto r = folder.createDirectory(); r.failed())
        return r;

    // The lock is held until the function returns, which covers the stale-file sweep, every check
    // and the publish step.
    const PresetFolderLock lock (folder.getChildFile (kPresetLockFileName));
    if (! lock.isLocked())
        return juce::Result::fail ("The preset folder is busy or cannot be locked. Try saving again.");

    // Runs only while holding the lock, so no live save of another instance can own these files.
    removeStaleTempFiles (folder);

    const auto target = folder.getChildFile (preset.name + kPresetFileExtension);
    const auto status = linkStatus (target);
    // A dangling link counts as present, so it cannot be written through as if the name were free.
    const bool present = fs::exists (status) || fs::is_symlink (status);

    if (present && ! replacementConfirmed)
        return juce::Result::fail (kExistsMessage);

    if (present && ! fs::is_regular_file (status))
        return juce::Result::fail ("The preset destination is not a regular file.");

    // The exact target name is skipped because it is the file being replaced. Any other file equal
    // to it ignoring case, such as "hall" against "Hall", is refused so names stay distinct on
    // case-sensitive filesystems too.
    for (const auto& f : listPresetFiles (folder))
        if (f.getFileName() != target.getFileName() && f.getFileName().equalsIgnoreCase (target.getFileName()))
            return juce::Result::fail ("A preset with this name already exists with different capitalization.");

    if (expectedBytes != nullptr && ! replacementConfirmed)
        return juce::Result::fail ("Replacement was not confirmed.");

    // Checked before and again after writing the temporary file. A change made by something
    // outside the lock during the write is still caught before publishing.
    if (! presetStillMatches (expectedBytes, target))
        return juce::Result::fail (kChangedMessage);

    const bool existed = fs::is_regular_file (linkStatus (target));

    SaveTempFile temp (folder);
    if (! temp.write (presetFileBytes (preset)))
        return juce::Result::fail ("Could not write the preset file.");

    if (! presetStillMatches (expectedBytes, target))
        return juce::Result::fail (kChangedMessage);

    if (existed)
    {
        // rename() swaps the name atomically: readers see the old file or the new one, never a
        // partial one. It replaces a link itself rather than writing through it.
        std::error_code error;
        // Reaching here with existed true means present was true, so the earlier check already
        // required confirmation.
        if (replacementConfirmed)
            fs::rename (toPath (temp.getFile()), toPath (target), error);
        if (! replacementConfirmed || error)
            return juce::Result::fail ("Could not replace the preset file.");
        syncFolder (folder);
        return juce::Result::ok();
    }

    // Unlike rename, a hard link fails if the target name appeared after the checks, so a new file
    // never replaces one created meanwhile.
    if (createHardLink (temp.getFile(), target))
    {
        syncFolder (folder);
        return juce::Result::ok();
    }

    // Tells the two link failures apart: a target that now exists is a name clash, otherwise the
    // filesystem refused hard links.
    const auto after = linkStatus (target);
    if (fs::exists (after) || fs::is_symlink (after))
        return juce::Result::fail (kExistsMessage);
    return juce::Result::fail ("This preset folder does not support safe file creation.");
}

// ---- RoomProcessor's preset save -----------------------------------------------------------

juce::Result RoomProcessor::saveUserPreset (const juce::File& folder, const juce::String& name,
                                            bool replacementConfirmed, const juce::MemoryBlock* expectedBytes)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return juce::Result::fail ("Preset saving requires the message thread.");

    auto& history = getHistory();
    // A pending history reset is applied first, so the open-edit test below reflects the current
    // history.
    history.applyPendingReset();
    if (history.isEditOpen())
        return juce::Result::fail ("Finish the current control edit before saving.");

    UserPreset current;
    current.name = name;
    // Each value is stored in plain units, converted from the normalised value the parameter
    // holds.
    for (auto* p : getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p); parameter != nullptr && parameter->paramID != ids::kBypass)
            current.values[parameter->paramID] = parameter->convertFrom0to1 (parameter->getValue());

    // What is saved is exactly what a later load will accept (the name rule included).
    UserPreset checked;
    if (auto r = parsePresetTree (makePresetTree (current), getValueTreeState(), checked); r.failed())
        return r;
    const auto preset = std::make_shared<const UserPreset> (std::move (checked));

    if (auto r = writePresetFile (folder, *preset, replacementConfirmed, expectedBytes); r.failed())
        return r;

    auto& ui = getUiStateStore();
    // The preset pointer and the cleared factory index are set in one history transaction, after
    // the file is safely published.
    history.beginTransaction();
    ui.setUserPreset (preset);
    ui.exchangePresetIndex (-1);
    history.endTransaction();
    return juce::Result::ok();
}
} // namespace qv::room
