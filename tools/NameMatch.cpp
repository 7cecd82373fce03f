#include "NameMatch.h"

#include "MessageText.h"
#include "UserPath.h"

#include <algorithm>
#include <iterator>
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

// A character that cannot be taken for another: visible ASCII. A space can, next to another.
bool isVisibleAscii (juce::juce_wchar c)
{
    return c > 0x20 && c < 0x7f;
}

// Comparing costs the product of the two lengths: a text far longer than a known one is near none.
bool mayBeNear (const juce::String& typed, const juce::String& known)
{
    return typed.length() <= 2 * known.length() + 8;
}

// The closest one or two names, as "did you mean "A" or "B"?"; nothing when no name is near.
juce::String suggestionFor (const juce::String& typed, const juce::StringArray& names)
{
    if (std::none_of (names.begin(), names.end(), [&typed] (const auto& name) { return mayBeNear (typed, name); }))
        return {};

    std::vector<Characters> candidates;

    for (const auto& name : names)
        candidates.push_back (lowerCaseCharacters (name));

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

    const auto inside = nameFromListing (typed);
    return inside.has_value() && *inside != typed ? indexOfName (names, *inside) : -1;
}

namespace
{
// The cheapest way from `typed` to `name`, compared in any case, as a suggestion is found: each
// difference in words, the first one first, and how many of them are in characters that may
// look alike (all but visible ASCII).
struct Differences
{
    juce::StringArray items;
    int lookAlikes = 0;
    bool anyLookAlike() const { return lookAlikes > 0; }
    bool allLookAlike() const { return lookAlikes == items.size(); }
    int plain() const { return items.size() - lookAlikes; }
};

Differences differencesBetween (const juce::String& typed, const juce::String& name)
{
    const auto x = lowerCaseCharacters (typed), y = lowerCaseCharacters (name);
    const auto original = charactersOf (typed), named = charactersOf (name);
    const auto columns = y.size() + 1;
    std::vector<int> cost ((x.size() + 1) * columns);

    for (size_t i = 0; i <= x.size(); ++i)
        for (size_t j = 0; j <= y.size(); ++j)
            cost[i * columns + j] = i == 0 ? (int) j : j == 0 ? (int) i
                                  : std::min ({ cost[(i - 1) * columns + j] + 1, cost[i * columns + j - 1] + 1,
                                                cost[(i - 1) * columns + j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1) });

    const auto shown = [] (juce::juce_wchar c)
    {
        return (isVisibleAscii (c) || c == ' ') && c != '"' && c != '\\' ? "\"" + juce::String::charToString (c) + "\""
                                              : "U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4);
    };

    Differences result;
    const auto add = [&result] (const juce::String& text, bool lookAlike)
    {
        result.items.insert (0, text);
        result.lookAlikes += lookAlike ? 1 : 0;
    };

    // Walked back from the end, so the differences come out last first.
    for (size_t i = x.size(), j = y.size(); i > 0 || j > 0;)
    {
        const auto here = cost[i * columns + j];

        if (i > 0 && j > 0 && x[i - 1] == y[j - 1] && here == cost[(i - 1) * columns + j - 1])
        {
            --i;
            --j;
        }
        else if (i > 0 && j > 0 && here == cost[(i - 1) * columns + j - 1] + 1)
        {
            add (shown (original[i - 1]) + " for " + shown (named[j - 1]) + " at character " + juce::String ((int) i),
                 ! isVisibleAscii (original[i - 1]) || ! isVisibleAscii (named[j - 1]));
            --i;
            --j;
        }
        else if (i > 0 && here == cost[(i - 1) * columns + j] + 1)
        {
            add ("an extra " + shown (original[i - 1]) + " at character " + juce::String ((int) i), ! isVisibleAscii (original[i - 1]));
            --i;
        }
        else
        {
            add ("no " + shown (named[j - 1]) + " before character " + juce::String ((int) i + 1), ! isVisibleAscii (named[j - 1]));
            --j;
        }
    }

    return result;
}

juce::String describedDifferences (juce::StringArray differences)
{
    constexpr int mostShown = 3;
    const auto more = differences.size() - mostShown;
    differences.removeRange (mostShown, differences.size());
    return "you typed " + differences.joinIntoString (", ") + (more > 0 ? " and " + juce::String (more) + " more differences" : juce::String());
}
} // namespace

juce::String howTheyDiffer (const juce::String& typed, const juce::String& name)
{
    // Said only where the two could be taken for each other: between names that differ in many
    // plain letters as well, a list of differences tells the user nothing.
    constexpr int mostPlainDifferences = 2;
    const auto differences = differencesBetween (typed, name);

    if (! differences.anyLookAlike() || differences.plain() > mostPlainDifferences)
        return {};

    return describedDifferences (differences.items);
}

juce::String lookAlikeOf (const juce::String& typed, const juce::StringArray& known)
{
    for (const auto& text : known)
    {
        if (! mayBeNear (typed, text))
            continue;

        const auto differences = differencesBetween (typed, text);

        if (differences.anyLookAlike() && differences.allLookAlike())
            return "did you mean " + shownName (text) + "? (" + describedDifferences (differences.items) + ")";
    }

    return {};
}

juce::String extensionLookAlike (const std::string& fileName, const juce::StringArray& known)
{
    const auto extension = extensionAsGiven (fileName);
    return isValidUtf8 (extension) ? lookAlikeOf (juce::String::fromUTF8 (extension.data(), (int) extension.size()), known) : juce::String();
}

juce::String notPlainAscii (const juce::String& typed)
{
    int position = 1;

    for (auto p = typed.getCharPointer(); ! p.isEmpty(); ++position)
    {
        const auto c = p.getAndAdvance();

        if (c > 0x7f)
            return "you typed U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) + " at character "
                   + juce::String (position) + ", which is not ASCII";
    }

    return {};
}

juce::String equalsSignLookAlike (const juce::String& setting)
{
    // Characters that a font draws as an equals sign, or nearly so.
    const juce::juce_wchar lookAlikes[] = { 0xff1d, 0xfe66, 0xa78a, 0x207c, 0x208c, 0x30a0, 0x2e40, 0x1400 };
    int position = 1;

    for (auto p = setting.getCharPointer(); ! p.isEmpty(); ++position)
    {
        const auto c = p.getAndAdvance();

        if (std::find (std::begin (lookAlikes), std::end (lookAlikes), c) != std::end (lookAlikes))
            return " (you typed U+" + juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 4) + " at character "
                   + juce::String (position) + " for \"=\")";
    }

    return {};
}

juce::String unknownName (const juce::String& what, const juce::String& typed, const juce::StringArray& names,
                          const juce::String& whereListed)
{
    // A name typed in a quoted form stands for the name inside, which is shown as messages show
    // it: given back, it reads as the same name.
    const auto meant = nameFromListing (typed).value_or (typed);
    const auto suggestion = suggestionFor (meant, names);
    const auto listing = whereListed + " lists them all";
    return "unknown " + what + " " + shownName (meant) + "; " + (suggestion.isNotEmpty() ? suggestion + " (" + listing + ")" : listing);
}
} // namespace kestrune::host
