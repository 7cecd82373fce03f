#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace kestrune::host
{
// What a host reads from a module's factory before it creates anything.
struct FactoryClassInfo
{
    juce::String category, name, subCategories, vendor, version, sdkVersion;
    int cardinality = 0;
    juce::uint32 classFlags = 0;
    std::array<juce::uint32, 4> idWords {};
    juce::String idBytes; // the 16 identifier bytes as stored, in hex
    juce::String compatibilityJson; // what a compatibility class reports to a host's scan
};

struct FactoryInfo
{
    juce::String vendor, url, email;
    int flags = 0;
    bool exportsModuleEntry = false, exportsModuleExit = false;
    std::vector<FactoryClassInfo> classes;
};

// Opens the bundle's shared object, calls ModuleEntry and GetPluginFactory like a VST3 host on
// Linux, and reads the factory and class information, including the JSON of any plug-in
// compatibility class, which a host's scan asks for.
// Says why in one line of the program's own when the bundle's library does not load.
std::optional<FactoryInfo> readFactory (const juce::File& bundle, juce::String& error);

// Why the framework found no plug-in in a bundle: its library does not load (with the system
// loader's reason), it exports no factory, or else what the framework said, in one line.
juce::String whyBundleDoesNotLoad (const juce::File& bundle);
} // namespace kestrune::host
