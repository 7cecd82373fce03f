/*
 * Loads a VST3 bundle's Linux library with dlopen, asks its factory what it holds and returns that
 * as plain strings and numbers, or a one-line reason when it cannot. readFactory drives the work:
 * it runs the module's entry, describes the classes one by one, then releases the factory, runs
 * the exit and closes the library, in that order. For a compatibility class it also creates the
 * object and lets it write its JSON into an in-memory stream. whyBundleDoesNotLoad is a lighter
 * check that looks for the factory symbol without calling it, and both build their refusals with
 * the same message helpers.
 */
#include "VST3Factory.h"
#include "MessageText.h"

#include <dlfcn.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/iplugincompatibility.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>
#include <cstring>

namespace kestrune::host
{
namespace
{
using GetFactoryProc = Steinberg::IPluginFactory* (*)();
using ModuleEntryProc = bool (*) (void*);
using ModuleExitProc = bool (*)();

// The library's path inside the bundle, for messages only: "/p/Echo.vst3" gives
// "Contents/x86_64-linux/Echo.so". It must stay in step with sharedObjectIn, which builds the path
// that is really opened.
juce::String libraryPathIn (const juce::File& bundle)
{
    return "Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so";
}

juce::File sharedObjectIn (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

// The system loader's reason, without the library's path it starts with.
juce::String loaderReason (const juce::File& library)
{
    // dlerror hands over the latest error and clears it, so this must run straight after the
    // failed dlopen, before any other dl call, and only once per failure.
    const auto* text = dlerror();
    auto reason = text != nullptr ? juce::String::fromUTF8 (text) : juce::String ("the system's loader gave no reason");
    const auto start = library.getFullPathName() + ": ";
    return reason.startsWith (start) ? reason.substring (start.length()) : reason;
}

juce::String cannotLoad (const juce::File& bundle, const juce::String& why)
{
    return "cannot load the bundle " + shownBytes (bundle.getFullPathName().toStdString()) + ": its library " + libraryPathIn (bundle) + " " + why;
}

juce::String notLoadable (const juce::File& bundle, const juce::File& library)
{
    return cannotLoad (bundle, "is no library this system can load (" + loaderReason (library) + ")");
}

juce::String withoutFactory (const juce::File& bundle)
{
    return cannotLoad (bundle, "exports no usable GetPluginFactory, so it is no VST3 plug-in");
}

// The identifier's four words as the SDK's inline-UID scheme defines them; on Linux the bytes are
// stored big-endian within each word.
std::array<juce::uint32, 4> wordsOf (const Steinberg::TUID id)
{
    // The words start at zero and take in one byte at a time from the top: bytes 12 34 AB CD grow
    // through 0x12, 0x1234 and 0x1234AB to 0x1234ABCD. The cast to an unsigned byte matters
    // because char is signed here: AB would otherwise widen to 0xFFFFFFAB and overwrite the bytes
    // already placed.
    std::array<juce::uint32, 4> words {};

    for (size_t w = 0; w < 4; ++w)
        for (size_t b = 0; b < 4; ++b)
            words[w] = (words[w] << 8) | (juce::uint8) id[w * 4 + b];

    return words;
}

// The write-only stream a host hands to a compatibility class.
class CollectingStream final : public Steinberg::IBStream
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID interfaceId, void** object) override
    {
        if (std::memcmp (interfaceId, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (interfaceId, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0)
        {
            // The caller receives a counted reference, which it gives back with release.
            addRef();
            *object = this;
            return Steinberg::kResultOk;
        }

        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the caller's stack: counting keeps the plug-in's smart pointers honest.
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    // Reaching zero deletes nothing, since the stream is a local of compatibilityJsonOf; it is
    // gone once that function returns, whatever the count says.
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    Steinberg::tresult PLUGIN_API read (void*, Steinberg::int32, Steinberg::int32* bytesRead) override
    {
        if (bytesRead != nullptr)
            *bytesRead = 0;
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* bytesWritten) override
    {
        if (numBytes > 0)
            data.append (buffer, (size_t) numBytes);
        if (bytesWritten != nullptr)
            *bytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64, Steinberg::int32, Steinberg::int64*) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* position) override
    {
        // Writes only append and seek is refused, so the position is the number of bytes collected
        // so far.
        if (position != nullptr)
            *position = (Steinberg::int64) data.getSize();
        return Steinberg::kResultOk;
    }

    juce::MemoryBlock data;

private:
    std::atomic<int> references { 1 };
};

juce::String compatibilityJsonOf (Steinberg::IPluginFactory& factory, const Steinberg::TUID classId)
{
    void* object = nullptr;

    // A class that cannot be created yields this text in place of its JSON, so the remaining
    // classes are still read.
    if (factory.createInstance (classId, Steinberg::IPluginCompatibility_iid, &object) != Steinberg::kResultOk || object == nullptr)
        return "(cannot be created)";

    auto* compatibility = static_cast<Steinberg::IPluginCompatibility*> (object);
    CollectingStream stream;
    compatibility->getCompatibilityJSON (&stream);
    compatibility->release();
    // The collected bytes are read as UTF-8 into a string of their own, which outlives the stream;
    // a class that wrote nothing gives an empty string.
    return stream.data.toString();
}

FactoryClassInfo describeClass (Steinberg::IPluginFactory& factory, Steinberg::IPluginFactory2* factory2, int index)
{
    FactoryClassInfo result;
    Steinberg::PClassInfo info {};
    factory.getClassInfo (index, &info);
    result.category = info.category;
    result.name = info.name;
    result.cardinality = info.cardinality;
    result.idWords = wordsOf (info.cid);
    // Group size 0 puts no spaces between the bytes, so the 16 bytes become 32 hex digits.
    result.idBytes = juce::String::toHexString (info.cid, (int) sizeof (info.cid), 0).toUpperCase();

    if (result.category == kPluginCompatibilityClass)
        result.compatibilityJson = compatibilityJsonOf (factory, info.cid);

    Steinberg::PClassInfo2 info2 {};

    // A factory without the second interface, or one that refuses this index, leaves these fields
    // at their defaults: empty strings and flags of 0.
    if (factory2 != nullptr && factory2->getClassInfo2 (index, &info2) == Steinberg::kResultOk)
    {
        result.subCategories = info2.subCategories;
        result.vendor = info2.vendor;
        result.version = info2.version;
        result.sdkVersion = info2.sdkVersion;
        result.classFlags = info2.classFlags;
    }

    return result;
}
} // namespace

std::optional<FactoryInfo> readFactory (const juce::File& bundle, juce::String& error)
{
    const auto library = sharedObjectIn (bundle);
    // RTLD_NOW resolves the library's functions here, so a missing one fails with a reason now and
    // not in a later call; RTLD_LOCAL keeps its symbols from libraries loaded afterwards.
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = notLoadable (bundle, library);
        return std::nullopt;
    }

    FactoryInfo result;
    auto moduleEntry = reinterpret_cast<ModuleEntryProc> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExitProc> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
    result.exportsModuleEntry = moduleEntry != nullptr;
    result.exportsModuleExit = moduleExit != nullptr;

    // The factory symbol is tested first, so ModuleEntry runs only in a library that has one. A
    // missing ModuleEntry is accepted, but one that returns false ends the read, without
    // ModuleExit.
    if (getFactory == nullptr || (moduleEntry != nullptr && ! moduleEntry (handle)))
    {
        error = withoutFactory (bundle);
        dlclose (handle);
        return std::nullopt;
    }

    if (auto* factory = getFactory())
    {
        Steinberg::PFactoryInfo info {};
        factory->getFactoryInfo (&info);
        result.vendor = info.vendor;
        result.url = info.url;
        result.email = info.email;
        result.flags = info.flags;

        // Starts null, and is tested before each use, because a factory may offer only the first
        // interface.
        Steinberg::IPluginFactory2* factory2 = nullptr;
        factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

        for (int i = 0; i < factory->countClasses(); ++i)
            result.classes.push_back (describeClass (*factory, factory2, i));

        if (factory2 != nullptr)
            factory2->release();

        // Both factory references go before ModuleExit and dlclose, because release runs code
        // inside the library. What was read is already copied into the result's own strings.
        factory->release();
    }

    if (moduleExit != nullptr)
        moduleExit();

    dlclose (handle);
    return result;
}

juce::String whyBundleDoesNotLoad (const juce::File& bundle)
{
    const auto library = sharedObjectIn (bundle);
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        return notLoadable (bundle, library);

    // Looked up before dlclose, after which the handle may not be used. ModuleEntry is not called
    // here, so a library whose entry would return false still counts as having a factory and gets
    // the framework message.
    const auto hasFactory = dlsym (handle, "GetPluginFactory") != nullptr;
    dlclose (handle);
    return hasFactory ? "the framework found no plug-in it can load in the bundle " + shownBytes (bundle.getFullPathName().toStdString())
                      : withoutFactory (bundle);
}
} // namespace kestrune::host
