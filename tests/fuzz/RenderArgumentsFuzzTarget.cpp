// The render command's command line: its arguments (bytes, UTF-8 or not), the texts given for
// parameters, and the names it prints and lists. Whatever they hold, the arguments read into a plan
// or one line that says what is wrong; IN and OUT are kept byte for byte; a parameter's text reads
// into a value in range or one line; every name and path prints as one line without a character
// that would not show as itself, a listed or shown name or path reads back as itself (as a shell
// reads it), and a name typed in the form shown is found as the name it shows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "MessageText.h"
#include "NameMatch.h"
#include "ParameterText.h"
#include "RenderArguments.h"

#include <string>
#include <vector>

namespace
{
using namespace kestrune::host;

// The parameters as the render command sees them through the built bundle.
const std::vector<ParameterShape>& parameterShapes()
{
    static const auto shapes = []
    {
        std::vector<ParameterShape> all;

        for (auto* parameter : fuzzsupport::builtPlugin().getParameters())
            all.push_back (shapeOf (*parameter));

        return all;
    }();
    return shapes;
}

// What is printed is the text's bytes: no line may end inside them, and none of the characters
// that would not show as themselves (a bidirectional control, a zero-width space) is left as it is.
bool isOneLine (const juce::String& text)
{
    if (std::strpbrk (text.toRawUTF8(), "\r\n") != nullptr)
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f || (*p >= 0x80 && *p <= 0xa0) || (*p >= 0x200b && *p <= 0x200f) || (*p >= 0x2028 && *p <= 0x202e)
            || (*p >= 0x2066 && *p <= 0x2069) || *p == 0xfeff)
            return false;

    return true;
}

// The parameter a setting names, as the command finds it; else one picked by the name, so that
// every text meets every kind of parameter.
const ParameterShape& shapeFor (const juce::String& name)
{
    const auto& shapes = parameterShapes();

    for (const auto& shape : shapes)
        if (shape.name.equalsIgnoreCase (name))
            return shape;

    return shapes[(size_t) name.hashCode64() % shapes.size()];
}

void checkSetting (const RenderPlan::Setting& setting)
{
    // Messages show a name cut to a readable length, and every line is escaped as it is printed.
    fuzzsupport::require (isOneLine (escapedForOneLine (setting.name)) && isOneLine (escapedForOneLine (shownName (setting.name))),
                          "a name prints as one line");
    const auto listed = listedName (setting.name);
    fuzzsupport::require (isOneLine (listed) && nameFromListing (listed) == setting.name, "a listed name reads back as itself");
    const auto shown = shownName (setting.name);
    fuzzsupport::require (setting.name.length() > 64 || nameFromListing (shown) == setting.name, "a shown name reads back as itself");
    fuzzsupport::require (setting.name.length() > 64 || indexOfTypedName ({ setting.name }, shown) == 0,
                          "a name typed as it is shown is found");
    fuzzsupport::require (isOneLine (escapedForOneLine (howTheyDiffer (setting.name.substring (0, 64), "Tape Hiss"))),
                          "how a name differs prints as one line");
    fuzzsupport::require (isOneLine (escapedForOneLine (lookAlikeOf (setting.name, { "GSM", "on", ".wav", "--set" }))),
                          "a look-alike prints as one line");

    if (setting.kind != RenderPlan::Setting::Kind::parameter)
        return;

    const auto value = readSettingText (shapeFor (setting.name), setting.value);

    if (value.normalised.has_value())
        fuzzsupport::require (std::isfinite (*value.normalised) && *value.normalised >= 0.0f && *value.normalised <= 1.0f,
                              "a switch's or a choice's text gives a value from 0 to 1");
    else if (value.numberText.isEmpty())
        fuzzsupport::require (value.error.isNotEmpty() && isOneLine (escapedForOneLine (value.error)), "a text that means nothing says why in one line");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    parameterShapes();
    return 0;
}

// The arguments after "render", separated by zero bytes, as the program gets them: any bytes.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments;
    size_t start = 0;

    for (size_t i = 0; i <= size && arguments.size() < 256; ++i)
    {
        if (i == size || data[i] == 0)
        {
            arguments.emplace_back (reinterpret_cast<const char*> (data + start), i - start);
            start = i + 1;
        }
    }

    for (const auto& argument : arguments)
    {
        const auto shown = shownBytes (argument);
        fuzzsupport::require (isOneLine (shown), "a path prints as one line");
        fuzzsupport::require (bytesFromShownForm (shown.toStdString()) == argument, "a shown path reads back, as a shell reads it, as its bytes");
        fuzzsupport::require (isOneLine (shownWord (argument)), "an option prints as one line");

        // Any text may be typed where a shown form is read: it reads as one or as none.
        if (const auto read = bytesFromShownForm (argument))
            fuzzsupport::require (read->find ('\0') == std::string::npos, "a shown form stands for no zero byte");
    }

    const auto read = readRenderArguments (arguments);
    fuzzsupport::require (read.plan.has_value() != read.error.isNotEmpty(), "the arguments give a plan or a reason, not both");

    if (! read.plan.has_value())
    {
        fuzzsupport::require (isOneLine (escapedForOneLine (read.error)), "a reason prints as one line");
        return 0;
    }

    for (const auto& setting : read.plan->settings)
        checkSetting (setting);

    // The paths are kept as they were given: one of the arguments, byte for byte.
    const auto given = [&arguments] (const std::string& path)
    { return std::find (arguments.begin(), arguments.end(), path) != arguments.end(); };
    fuzzsupport::require (read.plan->help || (given (read.plan->outputPath) && (read.plan->signal.has_value() || given (read.plan->inputPath))),
                          "IN and OUT are arguments as they were given");

    fuzzsupport::require (read.plan->blockSize > 0, "a block size is positive");

    if (read.plan->signal.has_value() && read.plan->signal->kind == RenderPlan::Signal::Kind::sine)
        fuzzsupport::require (read.plan->signal->frequency > 0.0 && read.plan->signal->frequency < 24000.0, "a sine's frequency is above 0 and below 24000 Hz");

    return 0;
}
