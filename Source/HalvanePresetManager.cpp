#include "HalvanePresetManager.h"

#include "PresetJson.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <dirent.h>
 #include <fcntl.h>
 #include <fnmatch.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
// Written into every preset and into the factory marker: the factory files are rewritten
// whenever a build with another version first starts.
const juce::String presetVersion { JucePlugin_VersionString };

const juce::String factoryMarkerName { ".factory-version" };
const juce::String logPrefix { "[PresetManager] " };

void writeLogLine (const juce::String& message)
{
    juce::Logger::writeToLog (logPrefix + message);
}

// A preset is about 2 KB and the marker a few bytes: anything larger than maxPresetFileBytes is
// not ours and is not read. A preset has 45 parameters and a few other members, so a text with far
// more than maxPresetMembers is no preset and is refused before it is read. What is read of the
// rest takes memory in proportion to the text's size whatever it holds (see PresetJson.h).

// Only a regular file is ever opened: a FIFO would block the open (and with it the host's
// message thread) for ever, and a device such as /dev/zero never ends. The type is taken with
// the link followed, so a link to a device is refused as well.
bool isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
   #endif
}

// A file's bytes: the first `size` bytes of the block.
struct FileBytes
{
    juce::MemoryBlock block;
    size_t size = 0;
};

// The file's bytes, when it is a regular file of at most maxPresetFileBytes; otherwise nothing,
// with the reason in the log. Nothing outside that bound is ever read.
std::optional<FileBytes> readBoundedFile (const juce::File& file)
{
    const auto refuse = [&file] (const juce::String& reason) -> std::optional<FileBytes>
    {
        writeLogLine (reason + ", not read: " + file.getFullPathName());
        return std::nullopt;
    };

   #if JUCE_WINDOWS
    if (! isRegularFile (file))
        return refuse ("Not a regular file");

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return refuse ("Cannot open the file");

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxPresetFileBytes + 1);
    const auto total = bytes.getSize();
   #else
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info {};

    if (file.getFullPathName().isEmpty() || ::stat (path, &info) != 0 || ! S_ISREG (info.st_mode))
        return refuse ("Not a regular file");

    if (info.st_size > maxPresetFileBytes)
        return refuse ("File too large");

    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the check;
    // the type is then checked again on what was really opened.
    const auto fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return refuse ("Cannot open the file");

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return refuse ("Not a regular file");
    }

    // Room for the file as it was found and a byte more, which shows whether it has grown since;
    // then more as it needs, up to one byte more than the bound, whatever the file has grown to
    // meanwhile. A preset of a few kilobytes takes a few kilobytes to read.
    constexpr auto mostRead = (size_t) maxPresetFileBytes + 1;
    juce::MemoryBlock bytes ((size_t) info.st_size + 1);
    size_t total = 0;

    for (;;)
    {
        if (total == bytes.getSize())
        {
            if (total == mostRead)
                break;

            bytes.setSize (juce::jmin (mostRead, 2 * total));
        }

        const auto count = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        total += (size_t) count;
    }

    ::close (fd);
   #endif

    if ((juce::int64) total > maxPresetFileBytes)
        return refuse ("File too large");

    return FileBytes { std::move (bytes), total };
}

std::optional<juce::String> readBoundedText (const juce::File& file)
{
    const auto bytes = readBoundedFile (file);

    if (! bytes.has_value())
        return std::nullopt;

    return juce::String::createStringFromData (bytes->block.getData(), (int) bytes->size);
}
} // namespace

std::optional<juce::String> readPresetText (const juce::File& file)
{
    return readBoundedText (file);
}

int countJsonMembers (const juce::String& text)
{
    auto members = 0;
    auto inString = false, escaped = false;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                inString = false;
        }
        else if (c == '"' || c == '\'')
        {
            inString = true;
            quote = c;
        }
        else if (c == ':')
        {
            ++members;
        }
    }

    return members;
}

namespace
{
bool isScalar (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble() || value.isBool() || value.isString();
}

// On Linux File::getChildFile takes a name that starts with "~" for an absolute path (another
// user's home, or else a path relative to the working directory), so a preset called "~x" would
// be read, written or deleted outside the preset folders. The path is joined by hand instead,
// and anything that is not exactly one level below the folder is refused.
std::optional<juce::File> directChildFile (const juce::File& folder, const juce::String& fileName)
{
    if (folder.getFullPathName().isEmpty() || fileName.isEmpty())
        return std::nullopt;

    const juce::File child (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    if (child.getParentDirectory() != folder || child.getFileName() != fileName)
        return std::nullopt;

    return child;
}

// The name a preset is known by once stored: its file-safe form without ".json".
juce::String storedPresetName (const juce::String& name)
{
    return HalvanePresetManager::sanitisePresetName (name).dropLastCharacters (5);
}

// The same name change as File::withFileExtension, without its getSiblingFile, which would
// send a chosen file called "~x" out of its folder.
juce::String withJsonExtension (const juce::String& fileName)
{
    const auto lastDot = fileName.lastIndexOfChar ('.');
    return (lastDot >= 0 ? fileName.substring (0, lastDot) : fileName) + ".json";
}

// replaceWithText still reports success when the temporary file came out short (a full disk
// only shows when its buffer is flushed), so the size on disk is checked as well.
bool replaceFileText (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text) && file.getSize() == (juce::int64) text.getNumBytesAsUTF8();
}

juce::String toPresetText (const juce::var& data)
{
    return juce::JSON::toString (data, true);
}

// The names listed so far, so that each file is checked against them in constant time: comparing
// it with every name already in the list made listing take time that grew with the square of the
// number of presets (20,000 user presets took seconds).
using ListedNames = std::unordered_set<juce::String>;

void addListedName (const juce::String& name, juce::StringArray& names, ListedNames& listed, bool skipNamesAlreadyListed)
{
    if (listed.insert (name).second || ! skipNamesAlreadyListed)
        names.add (name);
}

#if JUCE_WINDOWS
void addPresetFiles (const juce::File& folder, juce::StringArray& names, ListedNames& listed, bool skipNamesAlreadyListed)
{
    if (! folder.isDirectory())
        return;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        if (! isRegularFile (file))
        {
            writeLogLine ("Not a regular file, skipped: " + file.getFullPathName());
            continue;
        }

        // Only names that load this very file again are listed: not ".json" (no name at all) and
        // not "a:b.json" (which "a:b" does not name).
        const auto name = file.getFileName().dropLastCharacters (5);
        const auto fileOfName = directChildFile (folder, HalvanePresetManager::sanitisePresetName (name));

        if (name.isEmpty() || ! fileOfName.has_value() || *fileOfName != file || ! isRegularFile (*fileOfName))
            continue;

        addListedName (name, names, listed, skipNamesAlreadyListed);
    }
}
#else
// The files the framework's search for "*.json" yields, in its order (the folder's): it matches
// the pattern ignoring case, as fnmatch does, and takes every entry that is not a folder by its
// test (the type bits of a folder, which a block device and a socket carry too) for a file. Each
// entry is looked at once, relative to the folder: the framework's search looks at every one by
// its whole path twice, and listing 20,000 presets spent most of its time walking paths.
void addPresetFiles (const juce::File& folder, juce::StringArray& names, ListedNames& listed, bool skipNamesAlreadyListed)
{
    const auto folderPath = folder.getFullPathName();
    auto* directory = folderPath.isEmpty() ? nullptr : ::opendir (folderPath.toRawUTF8());

    if (directory == nullptr)
        return;

    while (const auto* entry = ::readdir (directory))
    {
        if (::fnmatch ("*.json", entry->d_name, FNM_CASEFOLD) != 0)
            continue;

        // The folder's own note of a regular file saves looking at it again; a link, or an entry
        // of a kind the folder does not note, is looked at through the link.
        struct stat info {};
        info.st_mode = S_IFREG;
        const auto found = entry->d_type == DT_REG || ::fstatat (::dirfd (directory), entry->d_name, &info, 0) == 0;

        if (found && (info.st_mode & S_IFDIR) != 0)
            continue;

        const juce::String fileName (juce::CharPointer_UTF8 (entry->d_name));

        if (! found || ! S_ISREG (info.st_mode))
        {
            writeLogLine ("Not a regular file, skipped: " + juce::File::addTrailingSeparator (folderPath) + fileName);
            continue;
        }

        // Only names that load this very file again are listed: not Warm.JSON (a name is loaded
        // from exactly "<name>.json"), not ".json" (no name at all), not "a:b.json" (which "a:b"
        // does not name) and no name that is not UTF-8 (the framework's text functions turn its
        // stray bytes into other characters, which name no file here).
        const auto name = fileName.dropLastCharacters (5);

        if (! fileName.endsWith (".json") || name.isEmpty()
            || std::strcmp (HalvanePresetManager::sanitisePresetName (name).toRawUTF8(), entry->d_name) != 0)
            continue;

        addListedName (name, names, listed, skipNamesAlreadyListed);
    }

    ::closedir (directory);
}
#endif

// An empty path would make getChildFile answer a path at the filesystem root.
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return folder.getFullPathName().isEmpty() ? juce::File() : folder.getChildFile (name);
}

juce::var factoryPresetData (const FactoryPreset& preset, const juce::String& pluginName)
{
    juce::DynamicObject::Ptr parameters (new juce::DynamicObject());

    for (const auto& [id, value] : preset.parameters)
        parameters->setProperty (id, (double) value);

    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty ("parameters", parameters.get());

    if (! preset.customState.isVoid())
        root->setProperty ("customState", preset.customState);

    root->setProperty ("version", presetVersion);
    root->setProperty ("plugin", pluginName);
    root->setProperty ("factory", true);
    return root.get();
}
} // namespace

std::optional<juce::File> usableHomeFolder()
{
   #if JUCE_WINDOWS
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return home.getFullPathName().isEmpty() ? std::nullopt : std::optional<juce::File> (home);
   #else
    // The framework turns an empty HOME into an empty path and a relative one into a folder
    // below the working directory; neither is anyone's home. Without HOME at all it asks the
    // user database, which is fine.
    if (const char* home = std::getenv ("HOME"))
    {
        const auto path = juce::String::fromUTF8 (home);
        return path.startsWithChar ('/') ? std::optional<juce::File> (juce::File (path)) : std::nullopt;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return home.getFullPathName().isEmpty() ? std::nullopt : std::optional<juce::File> (home);
   #endif
}

std::optional<double> presetValueAsNumber (const juce::var& value)
{
    if (! isScalar (value))
        return std::nullopt;

    const auto number = static_cast<double> (value);

    if (! std::isfinite (number))
        return std::nullopt;

    return number;
}

//==============================================================================
HalvanePresetManager::HalvanePresetManager (juce::AudioProcessorValueTreeState& state,
                                            const juce::String& pluginFolderName)
    : apvts (state),
      pluginName (pluginFolderName)
{
}

juce::File HalvanePresetManager::getPresetsDirectory() const
{
    const auto home = usableHomeFolder();

    if (! home.has_value())
        return {};

    return home->getChildFile ("Library").getChildFile (pluginName).getChildFile ("Presets");
}

// With no presets folder every path below stays empty, which the callers treat as "no such file".
juce::File HalvanePresetManager::getFactoryDirectory() const { return childOf (getPresetsDirectory(), "Factory"); }
juce::File HalvanePresetManager::getUserDirectory() const { return childOf (getPresetsDirectory(), "User"); }

juce::String HalvanePresetManager::sanitisePresetName (const juce::String& name)
{
    return name.replaceCharacters ("/\\:", "___") + ".json";
}

std::optional<juce::File> HalvanePresetManager::presetFileIn (const juce::File& folder, const juce::String& name) const
{
    return directChildFile (folder, sanitisePresetName (name));
}

std::optional<juce::File> HalvanePresetManager::presetFileFor (const juce::String& name) const
{
    const auto factory = presetFileIn (getFactoryDirectory(), name);
    return factory.has_value() && factory->existsAsFile() ? factory : presetFileIn (getUserDirectory(), name);
}

juce::var HalvanePresetManager::parsePresetText (const juce::String& text, const juce::File& file) const
{
    if (countJsonMembers (text) > maxPresetMembers)
    {
        writeLogLine ("Too many members, not parsed: " + file.getFullPathName());
        return {};
    }

    presetjson::Wanted wanted;
    wanted.isParameter = [this] (juce::StringRef name) { return apvts.getParameter (name) != nullptr; };
    wanted.customState = setCustomState != nullptr;
    juce::var parsed;
    presetjson::parse (text, wanted, parsed);
    return parsed;
}

juce::var HalvanePresetManager::createPresetData() const
{
    juce::DynamicObject::Ptr parameters (new juce::DynamicObject());

    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters->setProperty (ranged->paramID, (double) ranged->getValue());

    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty ("parameters", parameters.get());

    if (getCustomState)
        root->setProperty ("customState", getCustomState());

    root->setProperty ("version", presetVersion);
    root->setProperty ("plugin", pluginName);
    return root.get();
}

juce::StringArray HalvanePresetManager::getPresetList() const
{
    juce::StringArray names;
    ListedNames listed;
    addPresetFiles (getFactoryDirectory(), names, listed, false);
    addPresetFiles (getUserDirectory(), names, listed, true);
    names.sort (true);
    return names;
}

bool HalvanePresetManager::isFactoryPreset (const juce::String& name) const
{
    const auto file = presetFileIn (getFactoryDirectory(), name);
    return file.has_value() && isRegularFile (*file);
}

//==============================================================================
void HalvanePresetManager::setMigrationCallback (MigrationCallback callback)
{
    migrateParameters = std::move (callback);
}

void HalvanePresetManager::initialiseFactoryPresets (const std::vector<FactoryPreset>& presets)
{
    const auto factoryFolder = getFactoryDirectory();

    if (factoryFolder.getFullPathName().isEmpty())
    {
        writeLogLine ("No usable home folder: factory presets not written");
        return;
    }

    const auto marker = factoryFolder.getChildFile (factoryMarkerName);

    // The marker is read like a preset: a marker that is no regular file, or a huge one, only
    // means the factory files are written again (which puts a real marker in its place).
    if (marker.existsAsFile())
        if (const auto text = readBoundedText (marker); text.has_value() && text->trim() == presetVersion)
            return;

    if (factoryFolder.createDirectory().failed())
        return;

    auto everyFileWritten = true;

    for (const auto& preset : presets)
    {
        const auto target = presetFileIn (factoryFolder, preset.name);
        const auto written = target.has_value()
                             && replaceFileText (*target, toPresetText (factoryPresetData (preset, pluginName)));
        everyFileWritten = everyFileWritten && written;
    }

    // The marker says "nothing left to do", so it is only written once every file is in place;
    // otherwise the next start tries again.
    if (! everyFileWritten || ! replaceFileText (marker, presetVersion))
        return;

    writeLogLine ("Factory presets initialized: " + juce::String ((int) presets.size()));
}

bool HalvanePresetManager::applyPresetData (const juce::var& data)
{
    auto* root = data.getDynamicObject();

    if (root == nullptr)
        return false;

    const auto parametersValue = root->getProperty ("parameters");

    if (auto* parameters = parametersValue.getDynamicObject())
    {
        if (migrateParameters)
            migrateParameters (*parameters, root->getProperty ("version").toString());

        resetParametersToDefaults();
        applyStoredValues (*parameters);
    }

    if (setCustomState)
        setCustomState (root->getProperty ("customState"));

    return true;
}

// Meta parameters go first in both passes: setting them may move others, which are then set
// to their own values afterwards.
void HalvanePresetManager::resetParametersToDefaults()
{
    for (const auto metaPass : { true, false })
        for (auto* parameter : apvts.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->isMetaParameter() == metaPass)
                    ranged->setValueNotifyingHost (ranged->getDefaultValue());
}

void HalvanePresetManager::applyStoredValues (const juce::DynamicObject& parameters)
{
    for (const auto metaPass : { true, false })
    {
        for (const auto& member : parameters.getProperties())
        {
            auto* parameter = apvts.getParameter (member.name.toString());

            if (parameter == nullptr || parameter->isMetaParameter() != metaPass)
                continue;

            // A value that is no finite number keeps the default just applied; the rest are
            // clamped because a hand-edited file may hold anything.
            if (const auto number = presetValueAsNumber (member.value))
                parameter->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, *number));
        }
    }
}

bool HalvanePresetManager::writePresetData (const juce::File& target, const juce::var& data) const
{
    target.getParentDirectory().createDirectory();
    return replaceFileText (target, toPresetText (data));
}

//==============================================================================
bool HalvanePresetManager::savePresetFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    const auto target = file.hasFileExtension ("json")
                          ? std::optional<juce::File> (file)
                          : directChildFile (file.getParentDirectory(), withJsonExtension (file.getFileName()));

    if (! target.has_value() || ! writePresetData (*target, createPresetData()))
        return false;

    currentPresetName = target->getFileNameWithoutExtension();
    writeLogLine ("Preset saved to file: " + target->getFullPathName());
    return true;
}

bool HalvanePresetManager::loadPresetFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        writeLogLine ("File not found: " + file.getFullPathName());
        return false;
    }

    const auto text = readBoundedText (file);

    if (! text.has_value())
        return false;

    if (! applyPresetData (parsePresetText (*text, file)))
    {
        writeLogLine ("Failed to parse preset file: " + file.getFullPathName());
        return false;
    }

    currentPresetName = file.getFileNameWithoutExtension();
    writeLogLine ("Preset loaded from file: " + file.getFullPathName());
    return true;
}

bool HalvanePresetManager::saveUserPreset (juce::String name)
{
    if (name.isEmpty())
        return false;

    if (isFactoryPreset (name))
    {
        writeLogLine ("Cannot overwrite factory preset: " + name);
        return false;
    }

    const auto target = presetFileIn (getUserDirectory(), name);

    if (! target.has_value() || ! writePresetData (*target, createPresetData()))
        return false;

    const auto safeName = storedPresetName (name);
    currentPresetName = safeName;
    writeLogLine ("Preset saved: " + safeName);
    return true;
}

bool HalvanePresetManager::loadPresetByName (juce::String name)
{
    if (name.isEmpty())
        return false;

    const auto safeName = storedPresetName (name);
    const auto candidate = presetFileFor (name);

    if (! candidate.has_value() || ! candidate->existsAsFile())
    {
        writeLogLine ("Preset not found: " + safeName);
        return false;
    }

    const auto text = readBoundedText (*candidate);

    if (! text.has_value() || ! applyPresetData (parsePresetText (*text, *candidate)))
        return false;

    currentPresetName = safeName;
    writeLogLine ("Preset loaded: " + safeName);
    return true;
}

bool HalvanePresetManager::deleteUserPreset (juce::String name)
{
    if (name.isEmpty())
        return false;

    if (isFactoryPreset (name))
    {
        writeLogLine ("Cannot delete factory preset: " + name);
        return false;
    }

    const auto target = presetFileIn (getUserDirectory(), name);

    if (! target.has_value() || ! target->existsAsFile() || ! target->deleteFile())
        return false;

    if (currentPresetName == storedPresetName (name))
        currentPresetName = "Default";

    return true;
}

//==============================================================================
juce::String HalvanePresetManager::getNextPresetName()     { return stepFromCurrentPreset (1); }
juce::String HalvanePresetManager::getPreviousPresetName() { return stepFromCurrentPreset (-1); }

// Steps from where the current name was last found, so that after its file went away the step
// still moves on from roughly the same place in the list.
juce::String HalvanePresetManager::stepFromCurrentPreset (int direction)
{
    const auto names = getPresetList();
    const auto count = names.size();

    if (count == 0)
        return currentPresetName;

    const auto found = names.indexOf (currentPresetName);

    if (found >= 0)
        currentIndex = found;

    if (currentIndex < 0)
        return names[0];

    const auto position = juce::jmin (currentIndex, count - 1);
    return names[(position + count + direction) % count];
}

juce::String HalvanePresetManager::getCurrentPresetName() const { return currentPresetName; }

void HalvanePresetManager::setCurrentPresetName (const juce::String& name) { currentPresetName = name; }
