#pragma once

#include <juce_core/juce_core.h>

#include <string>

// A saved state's XML text with every attribute value after the declaration written again, each
// of its characters as a character reference with leading zeros: in turn hexadecimal and decimal,
// with 8, 9, 12, 13 and 40 zeros and none. Well-formed XML that any XML reader reads as the same
// values; the framework's reader refused a reference of more than 8 hexadecimal or 12 decimal
// digits.
namespace paddedreferences
{
// The value between an attribute's quotes with the writer's escapes and references expanded.
inline juce::String expandedValue (const std::string& raw)
{
    std::string text;

    for (size_t i = 0; i < raw.size();)
    {
        if (raw[i] != '&')
        {
            text += raw[i++];
            continue;
        }

        const auto end = raw.find (';', i);
        const auto name = raw.substr (i + 1, end - i - 1);
        i = end + 1;

        if (name[0] == '#')
        {
            const auto hexadecimal = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            const auto code = std::stoul (name.substr (hexadecimal ? 2 : 1), nullptr, hexadecimal ? 16 : 10);
            text += juce::String::charToString ((juce::juce_wchar) code).toStdString();
        }
        else
        {
            text += name == "amp" ? '&' : name == "lt" ? '<' : name == "gt" ? '>' : name == "quot" ? '"' : '\'';
        }
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

inline std::string paddedValue (const juce::String& value, int& turn)
{
    static const std::pair<int, bool> forms[] = { { 8, true }, { 9, true }, { 12, false }, { 13, false }, { 40, true }, { 40, false },
                                                  { 0, false }, { 0, true } };
    std::string text;

    for (auto p = value.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (int) p.getAndAdvance();
        const auto [zeros, hexadecimal] = forms[turn++ % (int) std::size (forms)];
        text += (hexadecimal ? "&#x" : "&#") + std::string ((size_t) zeros, '0')
                + (hexadecimal ? juce::String::toHexString (c) : juce::String (c)).toStdString() + ";";
    }

    return text;
}

inline std::string withPaddedReferences (const std::string& xml)
{
    const auto declarationEnd = xml.rfind ("?>");
    auto at = declarationEnd == std::string::npos ? 0 : declarationEnd + 2;
    auto turn = 0;
    std::string out = xml.substr (0, at);

    for (;;)
    {
        const auto equals = xml.find ("=\"", at);

        if (equals == std::string::npos)
            break;

        const auto close = xml.find ('"', equals + 2);
        out += xml.substr (at, equals + 2 - at) + paddedValue (expandedValue (xml.substr (equals + 2, close - equals - 2)), turn) + "\"";
        at = close + 1;
    }

    return out + xml.substr (at);
}
} // namespace paddedreferences
