#include "PresetMigration.h"

#include <cmath>
#include <limits>

#include "HalvanePresetManager.h"
#include "ParameterIds.h"

namespace
{
bool isSpace (juce::juce_wchar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The integer that atoi would read from the start of a token, saturated instead of overflowing,
// so that a version text with a huge number is still just "not legacy". The token need not be cut
// from the text: the dot that ends it ends the integer too.
int leadingInteger (juce::String::CharPointerType text)
{
    while (isSpace (*text))
        ++text;

    const bool negative = *text == '-';

    if (*text == '-' || *text == '+')
        ++text;

    juce::int64 magnitude = 0;

    for (; *text >= '0' && *text <= '9'; ++text)
        magnitude = juce::jmin ((juce::int64) std::numeric_limits<int>::max() + 1,
                                magnitude * 10 + (*text - '0'));

    const auto value = negative ? -magnitude : magnitude;
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(), value);
}
} // namespace

bool isLegacyPresetVersion (const juce::String& version)
{
    // Only the first two of the parts between dots count, and they are read where they stand:
    // splitting the text into its parts took memory for each of them (a version text of a
    // million dots took some 60 MB).
    const auto text = version.getCharPointer();
    const auto firstDot = juce::CharacterFunctions::find (text, (juce::juce_wchar) '.');
    const auto major = leadingInteger (text);
    const auto minor = firstDot.isEmpty() ? 0 : leadingInteger (firstDot + 1);

    return major < 1 || (major == 1 && minor < 7);
}

void migrateLegacyPreset (juce::DynamicObject& parameters, const juce::String& version)
{
    if (! isLegacyPresetVersion (version))
        return;

    const juce::Identifier vinylRpm { ParamIds::vinylRpm };

    if (! parameters.hasProperty (vinylRpm) || parameters.getProperty (vinylRpm).isMethod())
        return;

    // A value that is no finite number is left for the loader, which skips it, rather than
    // being turned into a choice the preset never held.
    const auto stored = presetValueAsNumber (parameters.getProperty (vinylRpm));

    if (! stored.has_value())
        return;

    parameters.setProperty (vinylRpm, std::round (juce::jlimit (0.0, 1.0, *stored)) * 0.5);
}
