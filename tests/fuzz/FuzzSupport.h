#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// What every fuzz target shares. A target defines LLVMFuzzerInitialize and LLVMFuzzerTestOneInput;
// it is linked either with libFuzzer (scripts/fuzz.sh) or with the replay main, which runs the
// inputs kept under tests/fuzz/ in the normal test suite.
namespace fuzzsupport
{
// Once per process: the framework's message thread (this thread), a temporary HOME so that the
// preset library writes only there, and a logger that keeps the framework's lines off the output.
void initialiseOnce();

// Keeps what a target works on (a processor, a loaded plug-in) for the rest of the run. Under the
// fuzzer the process ends with everything still in place; the replay shuts down in order, the
// kept objects last first, then the framework.
std::shared_ptr<void> keepErased (std::shared_ptr<void> object);

template <typename T>
T& keep (std::unique_ptr<T> object)
{
    return *static_cast<T*> (keepErased (std::shared_ptr<T> (std::move (object))).get());
}

void shutDown();

// The bundle this build made, loaded once through the framework's VST3 hosting and prepared at
// 48 kHz, as a host holds it.
juce::AudioPluginInstance& builtPlugin();

// A property every input must keep. A failure names it and aborts, which the fuzzer records as a
// crash and keeps the input.
void require (bool condition, const char* what);

// The input as text, the way outside data reaches the readers: bytes decoded as UTF-8.
juce::String textOf (const uint8_t* data, size_t size);

// Writes the bytes as the whole of the file, an empty file included (the framework's own
// replaceWithData deletes the file instead of writing nothing).
void writeFile (const juce::File& file, const uint8_t* data, size_t size);

// Every parameter's normalised value is a finite number from 0 to 1.
void requireParametersInRange (juce::AudioProcessor& processor);

// One block of a test signal through the processor: every output sample is finite.
void requireFiniteOutput (juce::AudioProcessor& processor);
} // namespace fuzzsupport

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
