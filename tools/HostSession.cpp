#include "HostSession.h"
#include "MessageText.h"
#include "VST3Factory.h"

#include <fcntl.h>
#include <unistd.h>

namespace kestrune::host
{
juce::File builtBundle()
{
    return juce::File (KESTRUNE_BUNDLE_PATH);
}

namespace
{
// The framework makes the bundle's folder the working folder while it loads a plug-in, and
// changes back by the old folder's path, which fails for a path longer than PATH_MAX or a folder
// this user may not enter by its path: the folder is held open and entered again by itself.
class WorkingFolderKept
{
public:
    WorkingFolderKept() : folder (::open (".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

    ~WorkingFolderKept()
    {
        if (folder < 0)
            return;

        [[maybe_unused]] const auto entered = fchdir (folder);
        ::close (folder);
    }

private:
    const int folder;

    JUCE_DECLARE_NON_COPYABLE (WorkingFolderKept)
};
} // namespace

std::unique_ptr<juce::AudioPluginInstance> createPlugin (const juce::File& bundle, double sampleRate,
                                                         int blockSize, juce::String& error)
{
    const WorkingFolderKept workingFolder;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = whyBundleDoesNotLoad (bundle);
        return nullptr;
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate,
                                                       int blockSize, juce::String& error)
{
    auto instance = createPlugin (bundle, sampleRate, blockSize, error);

    if (instance == nullptr)
        return nullptr;

    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

bool setParameterText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* parameter = findParameter (plugin, name);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

juce::uint32 vst3ParameterIdFor (const juce::String& parameterId)
{
    juce::uint32 hash = 0;

    for (auto character : parameterId)
        hash = hash * 31u + (juce::uint32) character;

    return hash & 0x7FFFFFFFu;
}
} // namespace kestrune::host
