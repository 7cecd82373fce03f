#include "PageBridge.h"

#include "LanguageCodes.h"

namespace pagebridge
{
juce::var setTooltipsEnabled (std::atomic<bool>& showTooltips, const Arguments& arguments)
{
    if (! arguments.isEmpty())
        showTooltips = static_cast<bool> (arguments.getReference (0));

    return showTooltips.load();
}

juce::var getTooltipsEnabled (const std::atomic<bool>& showTooltips)
{
    return showTooltips.load();
}

juce::var getUiLanguage (const std::atomic<int>& languageIndex)
{
    return languageCodeFromIndex (languageIndex.load());
}

juce::var setUiLanguage (std::atomic<int>& languageIndex, const Arguments& arguments)
{
    if (! arguments.isEmpty())
        languageIndex = languageIndexFromCode (arguments.getReference (0).toString());

    return languageCodeFromIndex (languageIndex.load());
}

juce::String ledUpdateText (int activityMask)
{
    return "{\"mask\":" + juce::String (activityMask) + "}";
}
} // namespace pagebridge
