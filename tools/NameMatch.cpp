#include "NameMatch.h"

#include "MessageText.h"

#include <algorithm>
#include <vector>

namespace kestrune::host
{
namespace
{
using Characters = std::vector<juce::juce_wchar>;

// The distance runs over arrays of characters: a juce::String finds its i-th character by walking
// from its start, which made the table's cost grow with the square of the typed name's length.
Characters charactersOf (const juce::String& text)
{
    Characters characters;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        characters.push_back (p.getAndAdvance());

    return characters;
}

Characters lowerCaseCharacters (const juce::String& text)
{
    auto characters = charactersOf (text);

    for (auto& c : characters)
        c = juce::CharacterFunctions::toLowerCase (c);

    return characters;
}

int editDistance (const Characters& x, const Characters& y)
{
    std::vector<int> previous (y.size() + 1), current (previous.size());

    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = (int) j;

    for (size_t i = 1; i <= x.size(); ++i)
    {
        current[0] = (int) i;

        for (size_t j = 1; j <= y.size(); ++j)
            current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });

        std::swap (previous, current);
    }

    return previous.back();
}

int indexOfName (const juce::StringArray& names, const juce::String& name)
{
    if (const auto exact = names.indexOf (name, false); exact >= 0)
        return exact;

    return names.indexOf (name, true);
}

bool isVisibleAscii (juce::juce_wchar c)
{
    return c >= 0x20 && c < 0x7f;
}

juce::String codePoints (const Characters& characters, size_t from, size_t to)
{
    if (from >= to)
        return "nothing";

    juce::StringArray shown;

    for (auto i = from; i < to && shown.size() < 3; ++i)
        shown.add ("U+" + juce::String::toHexString ((int) characters[i]).toUpperCase().paddedLeft ('0', 4));

    return shown.joinIntoString (" ") + (to - from > 3 ? " ..." : "");
}

// The closest one or two names, as "did you mean "A" or "B"?"; nothing when no name is near.
juce::String suggestionFor (const juce::String& typed, const juce::StringArray& names)
{
    size_t longestName = 0;
    std::vector<Characters> candidates;

    for (const auto& name : names)
    {
        candidates.push_back (lowerCaseCharacters (name));
        longestName = std::max (longestName, candidates.back().size());
    }

    if (names.isEmpty() || (size_t) typed.length() > 2 * longestName + 8)
        return {};

    const auto typedCharacters = lowerCaseCharacters (typed);
    std::vector<std::pair<int, juce::String>> ranked;

    for (size_t i = 0; i < candidates.size(); ++i)
        ranked.emplace_back (editDistance (typedCharacters, candidates[i]), names[(int) i]);

    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    auto text = "did you mean " + shownName (ranked[0].second);

    if (ranked.size() > 1 && ranked[1].first <= ranked[0].first + 1)
        text << " or " << shownName (ranked[1].second);

    text << "?";

    if (const auto difference = howTheyDiffer (typed, ranked[0].second); difference.isNotEmpty())
        text << " (" << difference << ")";

    return text;
}
} // namespace

int indexOfTypedName (const juce::StringArray& names, const juce::String& typed)
{
    if (const auto index = indexOfName (names, typed); index >= 0)
        return index;

    if (! typed.startsWithChar ('"'))
        return -1;

    const auto inside = nameFromListing (typed);
    return inside.has_value() ? indexOfName (names, *inside) : -1;
}

juce::String howTheyDiffer (const juce::String& typed, const juce::String& name)
{
    const auto x = lowerCaseCharacters (typed), y = lowerCaseCharacters (name);
    size_t prefix = 0, suffix = 0;

    while (prefix < x.size() && prefix < y.size() && x[prefix] == y[prefix])
        ++prefix;

    while (suffix < x.size() - prefix && suffix < y.size() - prefix && x[x.size() - 1 - suffix] == y[y.size() - 1 - suffix])
        ++suffix;

    const auto typedEnd = x.size() - suffix, nameEnd = y.size() - suffix;
    const auto lookAlike = std::any_of (x.begin() + (long) prefix, x.begin() + (long) typedEnd, [] (auto c) { return ! isVisibleAscii (c); })
                           || std::any_of (y.begin() + (long) prefix, y.begin() + (long) nameEnd, [] (auto c) { return ! isVisibleAscii (c); });

    if (! lookAlike || (prefix == typedEnd && prefix == nameEnd))
        return {};

    return "they differ at character " + juce::String ((int) prefix + 1) + ": you typed " + codePoints (charactersOf (typed), prefix, typedEnd)
           + ", the name has " + codePoints (charactersOf (name), prefix, nameEnd);
}

juce::String unknownName (const juce::String& what, const juce::String& typed, const juce::StringArray& names,
                          const juce::String& whereListed)
{
    const auto suggestion = suggestionFor (typed, names);
    const auto listing = whereListed + " lists them all";
    return "unknown " + what + " " + shownName (typed) + "; " + (suggestion.isNotEmpty() ? suggestion + " (" + listing + ")" : listing);
}
} // namespace kestrune::host
