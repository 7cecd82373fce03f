#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>
#include <vector>

// Saved states of one shape at any size, as a damaged or hostile project may hand them to the
// plug-in: the plug-in's own block (XML) built of one piece repeated, or the framework client's
// private record after it built the same way. The benchmark (scripts/bench.sh --state) and the
// tests restore every shape at several sizes through the built bundle, so that a shape whose
// restore grows faster than its size shows.
namespace stateshapes
{
// Where a shape's bytes go in the component stream a host hands back.
enum class Place
{
    block,        // the plug-in's block: "VC2!", a length, the XML text, a zero byte
    privateRecord // the client's private data after a plain block
};

struct Shape
{
    const char* name;
    Place place;
    // The shape's part of the stream, at most `bytes` long and within a piece of it. `variant`
    // changes every name the shape makes up, so that states of different variants share none.
    std::function<juce::MemoryBlock (size_t bytes, int variant)> make;
};

const std::vector<Shape>& all();
const Shape* find (const juce::String& name);

// The plug-in's block around XML text given as bytes.
juce::MemoryBlock blockOf (const std::string& xmlText);

// A plain saved state: the three settings (tooltips on, French, "Worn Cassette") and Mix at 12.
std::string plainStateXml();

// The private data the framework's client writes: its tree with "Bypass" off.
juce::MemoryBlock plainPrivateData();

// A component stream as the client writes it: the block, a zero word, the private data, its
// length and the record's identifier.
juce::MemoryBlock componentStream (const juce::MemoryBlock& block, const juce::MemoryBlock& privateData);

// The component stream of a shape: a block shape with the client's own private data after it, a
// private-record shape after a plain block.
juce::MemoryBlock streamOf (const Shape& shape, size_t bytes, int variant = 0);

// Hands a component stream to the hosted plug-in's component as a host opening a project does
// (IComponent::setState), without the framework host's own record around it.
bool setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& stream);
} // namespace stateshapes
