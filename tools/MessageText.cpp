#include "MessageText.h"

#include <cstdio>
#include <string>

namespace kestrune::host
{
namespace
{
constexpr int longestShownName = 64;
constexpr int shownNameStart = 60;

void appendEscape (std::string& out, const char* prefix, unsigned int value, int digits)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%s%0*x", prefix, digits, value);
    out += text;
}

// Works on the text's UTF-8 bytes, which a juce::String always holds as valid UTF-8: the
// characters escaped are single bytes (C0, DEL, the backslash) or known sequences (C1 as
// C2 80..9F, the separators as E2 80 A8 and E2 80 A9), and everything else is copied as it is.
std::string escapedBytes (const juce::String& text, bool escapeQuotes)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    std::string out;
    out.reserve (text.getNumBytesAsUTF8());

    for (size_t i = 0; bytes[i] != 0; ++i)
    {
        const auto byte = bytes[i];

        switch (byte)
        {
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '"':
                out += escapeQuotes ? "\\\"" : "\"";
                continue;
            default: break;
        }

        if (byte < 0x20 || byte == 0x7f)
            appendEscape (out, "\\x", byte, 2);
        else if (byte == 0xc2 && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9f)
            appendEscape (out, "\\u", bytes[++i], 4);
        else if (byte == 0xe2 && bytes[i + 1] == 0x80 && (bytes[i + 2] == 0xa8 || bytes[i + 2] == 0xa9))
        {
            appendEscape (out, "\\u", 0x2000u + bytes[i + 2] - 0x80u, 4);
            i += 2;
        }
        else
            out += (char) byte;
    }

    return out;
}

std::optional<juce::juce_wchar> hexValue (const juce::String& digits)
{
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;

    return (juce::juce_wchar) digits.getHexValue32();
}
} // namespace

juce::String escapedForOneLine (const juce::String& text)
{
    return juce::String::fromUTF8 (escapedBytes (text, false).c_str());
}

bool needsEscaping (const juce::String& text)
{
    return escapedBytes (text, false) != text.toRawUTF8();
}

juce::String listedName (const juce::String& name)
{
    const auto needsQuotes = name.isEmpty() || needsEscaping (name) || juce::CharacterFunctions::isWhitespace (name[0])
                             || juce::CharacterFunctions::isWhitespace (name.getLastCharacter()) || name.startsWithChar ('"');

    if (! needsQuotes)
        return name;

    return "\"" + juce::String::fromUTF8 (escapedBytes (name, true).c_str()) + "\"";
}

std::optional<juce::String> nameFromListing (const juce::String& listed)
{
    if (! listed.startsWithChar ('"'))
        return listed;

    if (listed.length() < 2 || ! listed.endsWithChar ('"'))
        return std::nullopt;

    const auto inner = listed.substring (1, listed.length() - 1);
    juce::MemoryOutputStream out;

    for (auto p = inner.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"')
            return std::nullopt;

        if (c != '\\')
        {
            out.appendUTF8Char (c);
            continue;
        }

        const auto kind = p.getAndAdvance();
        const auto readHex = [&p] (int count)
        {
            juce::String digits;
            for (int i = 0; i < count && ! p.isEmpty(); ++i)
                digits += p.getAndAdvance();
            return digits.length() == count ? hexValue (digits) : std::nullopt;
        };

        std::optional<juce::juce_wchar> decoded;

        switch (kind)
        {
            case '\\': decoded = '\\'; break;
            case '"': decoded = '"'; break;
            case 'n': decoded = '\n'; break;
            case 't': decoded = '\t'; break;
            case 'r': decoded = '\r'; break;
            case 'x': decoded = readHex (2); break;
            case 'u': decoded = readHex (4); break;
            default: break;
        }

        if (! decoded.has_value() || *decoded == 0)
            return std::nullopt;

        out.appendUTF8Char (*decoded);
    }

    return out.toUTF8();
}

juce::String shownName (const juce::String& name)
{
    const auto length = name.length();

    if (length <= longestShownName)
        return name.quoted();

    return (name.substring (0, shownNameStart) + juce::String::fromUTF8 ("\xe2\x80\xa6")).quoted() + " (" + juce::String (length)
           + " characters)";
}

void printLine (const juce::String& line)
{
    std::printf ("%s\n", escapedForOneLine (line).toRawUTF8());
    std::fflush (stdout);
}

void printError (const juce::String& command, const juce::String& message)
{
    const auto start = command.isEmpty() ? juce::String ("kestrune-host: ") : "kestrune-host " + command + ": ";
    std::fprintf (stderr, "%s\n", escapedForOneLine (start + message).toRawUTF8());
}
} // namespace kestrune::host
