// The render command's command line: its arguments, the texts given for parameters, and the
// names it prints and lists. Whatever they hold, the arguments read into a plan or one line that
// says what is wrong; a parameter's text reads into a value in range or one line; every name
// prints as one line, and a listed name reads back as itself.
#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "MessageText.h"
#include "ParameterText.h"
#include "RenderArguments.h"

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

// What is printed is the text's bytes: no line may end inside them.
bool isOneLine (const juce::String& text)
{
    return std::strpbrk (text.toRawUTF8(), "\r\n") == nullptr;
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

// The arguments after "render", separated by zero bytes. The program refuses a command line that
// is not UTF-8 before it reads anything, so only UTF-8 arguments reach the readers.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray arguments;
    size_t start = 0;

    for (size_t i = 0; i <= size && arguments.size() < 256; ++i)
    {
        if (i == size || data[i] == 0)
        {
            const auto* argument = reinterpret_cast<const char*> (data + start);

            if (! juce::CharPointer_UTF8::isValidString (argument, (int) (i - start)))
                return 0;

            arguments.add (fuzzsupport::textOf (data + start, i - start));
            start = i + 1;
        }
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

    fuzzsupport::require (read.plan->blockSize > 0, "a block size is positive");

    if (read.plan->signal.has_value() && read.plan->signal->kind == RenderPlan::Signal::Kind::sine)
        fuzzsupport::require (read.plan->signal->frequency > 0.0 && read.plan->signal->frequency < 24000.0, "a sine's frequency is above 0 and below 24000 Hz");

    return 0;
}
