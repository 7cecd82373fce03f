// Texts and values a host hands a parameter: the text a user types into the host's generic editor
// (turned into a value by the plug-in) and any value the host asks to see as text, NaN and
// infinities among them. Both reach the plug-in through the built bundle, as a VST3 host's calls.
// Whatever the text, it becomes a finite value from 0 to 1; whatever the value, it has a text.
#include <cmath>
#include <cstring>

#include "FuzzSupport.h"


extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::builtPlugin();
    return 0;
}

// The first byte picks the parameter, the next four are the value asked for as text, the rest is
// the text typed in.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;

    const auto& parameters = fuzzsupport::builtPlugin().getParameters();
    auto* parameter = parameters[(int) data[0] % parameters.size()];
    float value = 0.0f;
    std::memcpy (&value, data + 1, sizeof (value));

    const auto typed = parameter->getValueForText (fuzzsupport::textOf (data + 5, size - 5));
    fuzzsupport::require (std::isfinite (typed) && typed >= 0.0f && typed <= 1.0f, "a typed text gives a finite value from 0 to 1");

    const auto shown = parameter->getText (value, 1024);
    fuzzsupport::require (! shown.containsAnyOf ("\r\n"), "a value's text is one line");

    const auto again = parameter->getValueForText (parameter->getText (typed, 1024));
    fuzzsupport::require (std::isfinite (again) && again >= 0.0f && again <= 1.0f, "a value's own text reads back in range");
    return 0;
}
