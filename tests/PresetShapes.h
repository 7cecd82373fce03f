#pragma once

#include <string>
#include <vector>

// Preset files of one shape at any size up to the 1 MiB the library reads, as anyone may put them
// in the user's preset folder: a preset that sets Mix to 50 %, with one part of it grown. The
// tests read every shape through the library and through the host program, and the benchmark
// (scripts/bench.sh --presets) prints what each one costs, so that a shape whose reading takes
// memory beyond its size shows.
namespace presetshapes
{
enum class Outcome
{
    applied,        // the library applies it (Mix 50 %), and so does the host program
    listRefused,    // the library refuses it as no JSON object; so does the host program
    hostRefused     // the library applies it (Mix at 100 %: its default, or a number clamped); the host
                    // program refuses its Mix
};

struct Shape
{
    const char* name;
    const char* what;
    Outcome outcome;
    std::string (*make) (size_t bytes);
};

const std::vector<Shape>& all();

// The text of a shape at about `bytes` (never more); shapes bounded by the number of members the
// library reads come out smaller.
std::string textOf (const Shape& shape, size_t bytes);

// The name of the i-th of many user presets: "User Preset 00042". The files are written in an
// order that is not the names' sorted order.
std::string manyPresetName (int i);

// Writes the user presets `first` to `first + count - 1` (each setting Mix to 50 %) into the folder,
// which must exist; false when one could not be written.
bool writeManyPresets (const std::string& folder, int first, int count);
} // namespace presetshapes
