/*
 * Answers the page's preset calls with juce::var values, keeping no state of its own: whatever
 * lasts between calls lives in the library. The calls that take a preset name read it from the
 * first argument and answer false, without touching the library, when there is none. The two
 * dialog calls hand the launcher a request and a callback from answerWhenClosed, which runs one
 * library operation on the chosen file and gives the completion a dialogResult. The grouped list
 * is the one answer worked out here, from the library's names and the factory categories.
 */
#include "PresetFunctions.h"

#include <unordered_set>

namespace presetfunctions
{
namespace
{
juce::var toArray (const juce::StringArray& names)
{
    juce::Array<juce::var> array;

    for (const auto& name : names)
        array.add (name);

    return array;
}

juce::var groupObject (const juce::String& category, const juce::StringArray& presets)
{
    auto group = new juce::DynamicObject();
    group->setProperty ("category", category);
    group->setProperty ("presets", toArray (presets));
    // The var takes a counted reference to the new object, so nothing here deletes it.
    return juce::var (group);
}

using FileOperation = bool (HalvanePresetManager::*) (const juce::File&);

// The dialog's answer reaches the library only while the editor that asked still exists; the
// library belongs to the processor, which outlives every editor but not necessarily a dialog.
std::function<void (const ChosenFiles&)> answerWhenClosed (juce::Component& owner, HalvanePresetManager& library,
                                                           FileOperation operation, Completion completion)
{
    return [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), &library, operation,
            completion = std::move (completion)] (const ChosenFiles& chosen)
    {
        // This test must stay first: the library is captured as a bare reference, and only a
        // living owner shows that it still exists.
        if (safeOwner == nullptr)
            return;

        if (chosen.isEmpty())
        {
            // A cancelled dialog answers false with an empty name, while a failed operation below
            // answers false with the file's name, so the page can tell them apart.
            completion (dialogResult (false, {}));
            return;
        }

        const auto& file = chosen.getReference (0);
        const auto success = (library.*operation) (file);
        completion (dialogResult (success, file.getFileNameWithoutExtension()));
    };
}
} // namespace

juce::var savePreset (HalvanePresetManager& library, const Arguments& arguments)
{
    // The emptiness test must come first, since getReference (0) needs an element to refer to.
    return ! arguments.isEmpty() && library.saveUserPreset (arguments.getReference (0).toString());
}

juce::var loadPreset (HalvanePresetManager& library, const Arguments& arguments)
{
    return ! arguments.isEmpty() && library.loadPresetByName (arguments.getReference (0).toString());
}

juce::var getPresetList (const HalvanePresetManager& library)
{
    return toArray (library.getPresetList());
}

juce::var getCurrentPreset (const HalvanePresetManager& library)
{
    return library.getCurrentPresetName();
}

juce::var selectNextPreset (HalvanePresetManager& library)
{
    return library.getNextPresetName();
}

juce::var selectPreviousPreset (HalvanePresetManager& library)
{
    return library.getPreviousPresetName();
}

juce::var deletePreset (HalvanePresetManager& library, const Arguments& arguments)
{
    return ! arguments.isEmpty() && library.deleteUserPreset (arguments.getReference (0).toString());
}

juce::var isFactoryPreset (const HalvanePresetManager& library, const Arguments& arguments)
{
    return ! arguments.isEmpty() && library.isFactoryPreset (arguments.getReference (0).toString());
}

// Example: with the categories A-Bass, B-Bass, C-Lead and the listed names A, C, X, the result is
// Bass [A], Lead [C], User [X].
juce::var getPresetListGrouped (const HalvanePresetManager& library, const PresetCategoryList& categories)
{
    // The names are looked up in sets, so that the whole call takes time in proportion to the
    // number of presets listed, however many there are.
    const auto available = library.getPresetList();
    const std::unordered_set<juce::String> isAvailable (available.begin(), available.end());
    std::unordered_set<juce::String> used;
    juce::Array<juce::var> result;
    juce::String currentCategory;
    juce::StringArray collected;

    const auto flushGroup = [&]
    {
        if (currentCategory.isNotEmpty() && ! collected.isEmpty())
            result.add (groupObject (currentCategory, collected));

        collected.clear();
    };

    for (const auto& [name, category] : categories)
    {
        // Only neighbouring entries are compared, so a category that comes back after another one
        // starts a second group. The flush has to precede the assignment because it labels the
        // group with currentCategory.
        if (category != currentCategory)
        {
            flushGroup();
            currentCategory = category;
        }

        if (isAvailable.count (name) != 0)
        {
            collected.add (name);
            used.insert (name);
        }
    }

    // No change of category follows the last entry, so its group is added here.
    flushGroup();

    juce::StringArray rest;

    // Walks the list and not the set, which has no order, so the remaining names keep the
    // library's order.
    for (const auto& name : available)
        if (used.count (name) == 0)
            rest.add (name);

    if (! rest.isEmpty())
        result.add (groupObject ("User", rest));

    return result;
}

juce::var dialogResult (bool success, const juce::String& name)
{
    auto result = new juce::DynamicObject();
    result->setProperty ("success", success);
    result->setProperty ("name", name);
    return juce::var (result);
}

void launchNativeChooser (const ChooserRequest& request, std::function<void (const ChosenFiles&)> onClose)
{
    // Shared ownership, because the callback is stored in a std::function, which must be copyable.
    // The flags ask for the native dialog and for file packages not to be treated as folders.
    auto chooser = std::make_shared<juce::FileChooser> (request.title, request.initialLocation, request.filePattern,
                                                        true, false, nullptr);

    // The callback holds the chooser until it has run; the chooser lets go of the callback then.
    chooser->launchAsync (request.flags, [chooser, onClose = std::move (onClose)] (const juce::FileChooser& closed)
    {
        onClose (closed.getResults());
    });
}

void savePresetWithDialog (juce::Component& owner, HalvanePresetManager& library,
                           const ChooserLauncher& launch, Completion completion)
{
    // With no usable home folder the library has no presets folder: an empty path, whose child
    // would be a folder at the filesystem root. The dialog is not opened and nothing is created.
    const auto presetsFolder = library.getPresetsDirectory();

    if (presetsFolder.getFullPathName().isEmpty())
    {
        // Answers at once as a cancelled dialog would, so the page is not left waiting.
        completion (dialogResult (false, {}));
        return;
    }

    const auto userFolder = presetsFolder.getChildFile ("User");
    // Made before the dialog opens, so that it can start there; a folder that already exists is
    // left as it is.
    userFolder.createDirectory();

    launch ({ "Save Preset", userFolder, "*.json",
              juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles },
            answerWhenClosed (owner, library, &HalvanePresetManager::savePresetFile, std::move (completion)));
}

void loadPresetFromFile (juce::Component& owner, HalvanePresetManager& library,
                         const ChooserLauncher& launch, Completion completion)
{
    // Starts in the presets folder itself, one level above the "User" folder where saving starts,
    // and creates nothing.
    launch ({ "Load Preset", library.getPresetsDirectory(), "*.json",
              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles },
            answerWhenClosed (owner, library, &HalvanePresetManager::loadPresetFile, std::move (completion)));
}
} // namespace presetfunctions
