/*
 * Reads and changes two settings that live in atomics owned elsewhere, and builds two texts for
 * the page and its editor. Both setters store only when the page passed an argument and then
 * answer from the atomic, so a call without one just reads the setting back. The language is an
 * index here and becomes a code only on its way to the page.
 */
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

    // The answer comes from the stored index, so a page that sent an unknown code learns which
    // language it got.
    return languageCodeFromIndex (languageIndex.load());
}

juce::String pageStoppedText (int languageIndex)
{
    switch (languageIndex)
    {
        case 1:  return juce::String::fromUTF8 ("La page s\u2019est arr\u00eat\u00e9e. Fermez cette fen\u00eatre et rouvrez-la pour faire revenir la page.");
        case 2:  return juce::String::fromUTF8 ("\u9875\u9762\u5df2\u505c\u6b62\u3002\u5173\u95ed\u6b64\u7a97\u53e3\u540e\u518d\u6b21\u6253\u5f00\uff0c\u5373\u53ef\u6062\u590d\u9875\u9762\u3002");
        default: return "The page stopped. Close this window and open it again to bring the page back.";
    }
}

juce::String ledUpdateText (int activityMask)
{
    return "{\"mask\":" + juce::String (activityMask) + "}";
}
} // namespace pagebridge
