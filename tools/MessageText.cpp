#include "MessageText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace kestrune::host
{
namespace
{
constexpr int longestShownName = 64;
constexpr int shownNameStart = 60;

struct CodePointRange
{
    juce::uint32 first, last;
};

// Characters that do not show as themselves on a terminal: C1 controls and the no-break space,
// the soft hyphen and the other invisible format characters (Unicode's Cf), the spaces and
// fillers that look like a plain space or like nothing, the line and paragraph separators, the
// bidirectional controls (U+202A-202E, U+2066-2069), variation selectors and tags, surrogates,
// non-characters and private-use characters (which a font may draw as anything).
constexpr CodePointRange hiddenCharacters[] = {
    { 0x80, 0xa0 },       { 0xad, 0xad },       { 0x34f, 0x34f },     { 0x600, 0x605 },     { 0x61c, 0x61c },
    { 0x6dd, 0x6dd },     { 0x70f, 0x70f },     { 0x890, 0x891 },     { 0x8e2, 0x8e2 },     { 0x115f, 0x1160 },
    { 0x1680, 0x1680 },   { 0x17b4, 0x17b5 },   { 0x180b, 0x180f },   { 0x2000, 0x200f },   { 0x2028, 0x202f },
    { 0x205f, 0x206f },   { 0x2800, 0x2800 },   { 0x3000, 0x3000 },   { 0x3164, 0x3164 },   { 0xd800, 0xf8ff },
    { 0xfdd0, 0xfdef },   { 0xfe00, 0xfe0f },   { 0xfeff, 0xfeff },   { 0xffa0, 0xffa0 },   { 0xfff0, 0xfffb },
    { 0xfffe, 0xffff },   { 0x110bd, 0x110bd }, { 0x110cd, 0x110cd }, { 0x13430, 0x1343f }, { 0x1bca0, 0x1bca3 },
    { 0x1d173, 0x1d17a }, { 0x1fffe, 0x1ffff }, { 0xe0000, 0xe0fff }, { 0xf0000, 0x10ffff },
};

bool showsAsItself (juce::uint32 c)
{
    if (c < 0x20 || c == 0x7f)
        return false;

    for (const auto& range : hiddenCharacters)
        if (c >= range.first && c <= range.last)
            return false;

    return true;
}

// The character that starts at bytes[0], strictly decoded (no overlong forms, no surrogates, none
// beyond U+10FFFF), and its length; 0 when the bytes there are not valid UTF-8.
size_t decodeCharacter (const unsigned char* bytes, size_t available, juce::uint32& character)
{
    const auto lead = bytes[0];

    if (lead < 0x80)
    {
        character = lead;
        return 1;
    }

    const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;

    if (length == 0 || length > available)
        return 0;

    juce::uint32 value = lead & (0x7f >> length);

    for (size_t i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;

        value = (value << 6) | (bytes[i] & 0x3f);
    }

    constexpr juce::uint32 smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };

    if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;

    character = value;
    return length;
}

void appendEscape (std::string& out, const char* prefix, unsigned int value, int digits)
{
    char text[16];
    std::snprintf (text, sizeof (text), "%s%0*x", prefix, digits, value);
    out += text;
}

struct EscapeRules
{
    bool backslash = true;     // a backslash as \\ (off only for a line whose names are escaped already)
    bool singleQuote = false;  // a ' as \' (inside bash's $'...')
};

std::string escaped (const std::string& text, EscapeRules rules)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    std::string out;
    out.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        juce::uint32 c = 0;
        const auto length = decodeCharacter (bytes + i, text.size() - i, c);

        if (length == 0)
        {
            appendEscape (out, "\\x", bytes[i++], 2);
            continue;
        }

        if (c == '\\' && rules.backslash)
            out += "\\\\";
        else if (c == '\'' && rules.singleQuote)
            out += "\\'";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            appendEscape (out, "\\x", c, 2);
        else if (! showsAsItself (c))
            appendEscape (out, c > 0xffff ? "\\U" : "\\u", c, c > 0xffff ? 8 : 4);
        else
            out.append (text, i, length);

        i += length;
    }

    return out;
}

std::string bytesOf (const juce::String& text)
{
    return text.toStdString();
}

juce::String fromBytes (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The shown form of a name's or a path's bytes: the first of "...", '...' and $'...' that a shell
// reads back as exactly these bytes and that shows every character as itself.
std::string quotedForShell (const std::string& name)
{
    const auto needsAnEscape = escaped (name, { false, false }) != name;

    if (! needsAnEscape && name.find_first_of ("$`\\\"!") == std::string::npos)
        return "\"" + name + "\"";

    if (! needsAnEscape && name.find ('\'') == std::string::npos)
        return "'" + name + "'";

    return "$'" + escaped (name, { true, true }) + "'";
}

bool isHexDigit (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Up to `most` hex digits from text[i] on (exactly `most` when `exactly`), moved past.
std::optional<juce::uint32> readHex (const std::string& text, size_t& i, size_t most, bool exactly)
{
    juce::uint32 value = 0;
    size_t count = 0;

    for (; count < most && i < text.size() && isHexDigit (text[i]); ++count, ++i)
        value = value * 16 + (juce::uint32) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i]);

    if (count == 0 || (exactly && count != most))
        return std::nullopt;

    return value;
}

bool isCharacter (juce::uint32 c)
{
    return c != 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    juce::MemoryOutputStream stream;
    stream.appendUTF8Char ((juce::juce_wchar) c);
    out.append (static_cast<const char*> (stream.getData()), stream.getDataSize());
}

// The inside of bash's $'...', as bash reads it: an escape it does not know stays as it is. A
// zero byte, which would end the text, stands for nothing.
std::optional<std::string> fromAnsiCQuoting (const std::string& inner)
{
    std::string out;

    for (size_t i = 0; i < inner.size();)
    {
        const auto c = inner[i++];

        if (c == '\'')
            return std::nullopt;

        if (c != '\\' || i == inner.size())
        {
            out += c;
            continue;
        }

        const auto kind = inner[i++];
        std::optional<juce::uint32> byte, character;

        switch (kind)
        {
            case 'n': byte = '\n'; break;
            case 't': byte = '\t'; break;
            case 'r': byte = '\r'; break;
            case 'a': byte = 0x07; break;
            case 'b': byte = 0x08; break;
            case 'e': case 'E': byte = 0x1b; break;
            case 'f': byte = 0x0c; break;
            case 'v': byte = 0x0b; break;
            case '\\': case '\'': case '"': case '?': byte = (juce::uint32) (unsigned char) kind; break;
            case 'x': byte = readHex (inner, i, 2, false); break;
            case 'u': character = readHex (inner, i, 4, false); break;
            case 'U': character = readHex (inner, i, 8, false); break;
            default:
                if (kind >= '0' && kind <= '7')
                {
                    juce::uint32 value = (juce::uint32) (kind - '0');

                    for (int digits = 1; digits < 3 && i < inner.size() && inner[i] >= '0' && inner[i] <= '7'; ++digits)
                        value = value * 8 + (juce::uint32) (inner[i++] - '0');

                    byte = value & 0xff;
                }
                break;
        }

        if (byte.has_value())
        {
            if (*byte == 0)
                return std::nullopt;

            out += (char) *byte;
        }
        else if (character.has_value())
        {
            if (! isCharacter (*character))
                return std::nullopt;

            appendUtf8 (out, *character);
        }
        else
        {
            out += '\\';
            out += kind;
        }
    }

    return out;
}

// The inside of the double-quoted form the program showed names in before: \\, \", \n, \t, \r,
// \xNN for a C0 control or DEL, \uNNNN and \UNNNNNNNN; nothing else.
std::optional<std::string> fromEscapedDoubleQuotes (const std::string& inner)
{
    std::string out;

    for (size_t i = 0; i < inner.size();)
    {
        const auto c = inner[i++];

        if (c == '"')
            return std::nullopt;

        if (c != '\\')
        {
            out += c;
            continue;
        }

        if (i == inner.size())
            return std::nullopt;

        const auto kind = inner[i++];
        std::optional<juce::uint32> decoded;

        switch (kind)
        {
            case '\\': case '"': decoded = (juce::uint32) kind; break;
            case 'n': decoded = '\n'; break;
            case 't': decoded = '\t'; break;
            case 'r': decoded = '\r'; break;
            // \x stood only for a C0 control or DEL: every other character is one that UTF-8
            // writes in several bytes and the list wrote as \u.
            case 'x': decoded = readHex (inner, i, 2, true); if (decoded.has_value() && *decoded >= 0x20 && *decoded != 0x7f) decoded.reset(); break;
            case 'u': decoded = readHex (inner, i, 4, true); break;
            case 'U': decoded = readHex (inner, i, 8, true); break;
            default: break;
        }

        if (! decoded.has_value() || ! isCharacter (*decoded))
            return std::nullopt;

        appendUtf8 (out, *decoded);
    }

    return out;
}

bool isQuotedIn (const std::string& text, const char* opening, char closing)
{
    const auto length = std::strlen (opening);
    return text.size() >= length + 1 && text.compare (0, length, opening) == 0 && text.back() == closing;
}
} // namespace

bool isValidUtf8 (const std::string& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());
    juce::uint32 c = 0;

    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = decodeCharacter (data + i, bytes.size() - i, c);

        if (length == 0 || c == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String escapedForOneLine (const juce::String& text)
{
    return fromBytes (escaped (bytesOf (text), {}));
}

bool needsEscaping (const juce::String& text)
{
    const auto bytes = bytesOf (text);
    return escaped (bytes, {}) != bytes;
}

juce::String listedName (const juce::String& name)
{
    return fromBytes (quotedForShell (bytesOf (name)));
}

juce::String shownBytes (const std::string& bytes)
{
    return fromBytes (quotedForShell (bytes));
}

juce::String shownWord (const std::string& bytes)
{
    const auto isPlain = [] (char c)
    { return c != 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr ("-_./:=+,@%", c) != nullptr); };

    if (! bytes.empty() && std::all_of (bytes.begin(), bytes.end(), isPlain))
        return fromBytes (bytes);

    return shownBytes (bytes);
}

std::optional<std::string> bytesFromShownForm (const std::string& shown)
{
    if (isQuotedIn (shown, "$'", '\''))
        return fromAnsiCQuoting (shown.substr (2, shown.size() - 3));

    if (isQuotedIn (shown, "'", '\''))
    {
        const auto inner = shown.substr (1, shown.size() - 2);
        return inner.find ('\'') == std::string::npos ? std::optional<std::string> (inner) : std::nullopt;
    }

    if (isQuotedIn (shown, "\"", '"'))
        return fromEscapedDoubleQuotes (shown.substr (1, shown.size() - 2));

    return std::nullopt;
}

std::optional<juce::String> nameFromListing (const juce::String& listed)
{
    const auto text = bytesOf (listed);

    if (! text.empty() && (text.front() == '"' || text.front() == '\'' || text.compare (0, 2, "$'") == 0))
    {
        const auto bytes = bytesFromShownForm (text);

        if (! bytes.has_value() || ! isValidUtf8 (*bytes))
            return std::nullopt;

        return fromBytes (*bytes);
    }

    return listed;
}

juce::String shownName (const juce::String& name)
{
    const auto length = name.length();

    if (length <= longestShownName)
        return listedName (name);

    return listedName (name.substring (0, shownNameStart) + juce::String::fromUTF8 ("\xe2\x80\xa6")) + " (" + juce::String (length)
           + " characters)";
}

namespace
{
// The line as it goes out: names in it were escaped where they were put in, so a backslash here
// is one of their escapes and stays as it is.
juce::String safeLine (const juce::String& line)
{
    return fromBytes (escaped (bytesOf (line), { false, false }));
}
} // namespace

void printLine (const juce::String& line)
{
    std::printf ("%s\n", safeLine (line).toRawUTF8());
    std::fflush (stdout);
}

void printError (const juce::String& command, const juce::String& message)
{
    const auto start = command.isEmpty() ? juce::String ("kestrune-host: ") : "kestrune-host " + command + ": ";
    std::fprintf (stderr, "%s\n", safeLine (start + message).toRawUTF8());
}
} // namespace kestrune::host
