#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

#include "PresetJson.h"

// The preset reader against the framework's JSON parser, for the tests and the preset fuzz target:
// both take or refuse a text alike, with the same description of why, and what the reader keeps
// is what PresetJson.h says of what the framework's parser builds.
namespace presetjsoncheck
{
// The parameters a check asks the reader to keep: two of the plug-in's, and a name beyond ASCII.
inline bool isWantedParameter (const juce::String& name)
{
    return name == "MIX" || name == "TAPE_PROB" || name == juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9");
}

inline presetjson::Wanted wanted (bool customState)
{
    return { [] (juce::StringRef name) { return isWantedParameter (juce::String (name)); }, customState };
}

// A plain value as it is; an object or a list as an empty one.
inline juce::var kindOf (const juce::var& value)
{
    if (value.isArray())
        return juce::Array<juce::var>();

    if (value.getDynamicObject() != nullptr)
        return new juce::DynamicObject();

    return value;
}

// What the preset reader keeps of what the framework's parser built, as PresetJson.h says.
inline juce::var keptOf (const juce::var& parsed, bool customState)
{
    if (parsed.isArray())
        return juce::Array<juce::var>();

    auto* root = parsed.getDynamicObject();

    if (root == nullptr)
        return parsed;

    juce::DynamicObject::Ptr kept (new juce::DynamicObject());

    for (const auto& member : root->getProperties())
    {
        const auto name = member.name.toString();

        if (name == "parameters")
        {
            if (auto* parameters = member.value.getDynamicObject())
            {
                juce::DynamicObject::Ptr keptParameters (new juce::DynamicObject());

                for (const auto& parameter : parameters->getProperties())
                    if (isWantedParameter (parameter.name.toString()))
                        keptParameters->setProperty (parameter.name, kindOf (parameter.value));

                kept->setProperty (member.name, keptParameters.get());
            }
            else
            {
                kept->setProperty (member.name, kindOf (member.value));
            }
        }
        else if (name == "version")
        {
            kept->setProperty (member.name, kindOf (member.value));
        }
        else if (name == "customState" && customState)
        {
            kept->setProperty (member.name, member.value);
        }
    }

    return kept.get();
}

// The same value, of the same type, in every part.
inline bool sameValue (const juce::var& a, const juce::var& b)
{
    if (a.isArray() || b.isArray())
    {
        if (! a.isArray() || ! b.isArray() || a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! sameValue (a[i], b[i]))
                return false;

        return true;
    }

    auto* objectA = a.getDynamicObject();
    auto* objectB = b.getDynamicObject();

    if (objectA != nullptr || objectB != nullptr)
    {
        if (objectA == nullptr || objectB == nullptr || objectA->getProperties().size() != objectB->getProperties().size())
            return false;

        for (int i = 0; i < objectA->getProperties().size(); ++i)
            if (objectA->getProperties().getName (i) != objectB->getProperties().getName (i)
                || ! sameValue (*objectA->getProperties().getVarPointerAt (i), *objectB->getProperties().getVarPointerAt (i)))
                return false;

        return true;
    }

    if (a.isVoid() != b.isVoid() || a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isDouble() != b.isDouble()
        || a.isBool() != b.isBool() || a.isString() != b.isString())
        return false;

    if (a.isDouble())
    {
        const auto x = (double) a, y = (double) b;
        return std::memcmp (&x, &y, sizeof (x)) == 0;
    }

    return a.isVoid() || (a.isString() ? a.toString() == b.toString() : (juce::int64) a == (juce::int64) b);
}

// How the reader's answer for the text differs from the framework parser's, with customState kept
// and not; empty when it does not.
inline juce::String differenceFromTheFramework (const juce::String& text)
{
    juce::var full;
    const auto framework = juce::JSON::parse (text, full);

    for (const auto customState : { false, true })
    {
        juce::var kept;
        const auto reader = presetjson::parse (text, wanted (customState), kept);

        if (reader.failed() != framework.failed() || reader.getErrorMessage() != framework.getErrorMessage())
            return "the framework's parser: " + (framework.failed() ? framework.getErrorMessage() : "ok")
                   + "; the reader: " + (reader.failed() ? reader.getErrorMessage() : "ok");

        if (framework.failed() ? ! kept.isVoid() : ! sameValue (kept, keptOf (full, customState)))
            return "kept: " + juce::JSON::toString (kept, true) + "; expected: "
                   + (framework.failed() ? juce::String ("nothing") : juce::JSON::toString (keptOf (full, customState), true));
    }

    return {};
}
} // namespace presetjsoncheck
