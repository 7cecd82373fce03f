#include "StateXml.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace statexml
{
namespace
{
// A character of the text as the framework's reader decodes it, and its length in bytes. Only
// continuation bytes belong to a character, as far as they go: a lead byte followed by anything
// else stands for the bits it holds itself, and a stray continuation byte for the ASCII character
// of its low seven bits (0xBC reads as '<'). The end of the text reads as a zero, and so does
// every character the decoding turns into one: for the framework's reader, the text ends there.
struct Character
{
    std::uint32_t code;
    size_t length;
};

Character characterAt (const char* p, const char* end)
{
    if (p >= end)
        return { 0, 0 };

    std::uint32_t code = (unsigned char) *p;

    if (code < 0x80)
        return { code, 1 };

    std::uint32_t mask = 0x7f, bit = 0x40;
    auto extraBytes = 0;

    for (; (code & bit) != 0 && bit > 0x8; bit >>= 1, mask >>= 1)
        ++extraBytes;

    code &= mask;
    size_t length = 1;

    for (; (int) length <= extraBytes && p + length < end && ((unsigned char) p[length] & 0xC0) == 0x80; ++length)
        code = (code << 6) | ((unsigned char) p[length] & 0x3F);

    return { code, length };
}

// A place in the text that steps one character at a time.
class Position
{
public:
    Position (const char* start, const char* textEnd) : p (start), end (textEnd) {}

    std::uint32_t operator*() const { return characterAt (p, end).code; }

    Position& operator++()
    {
        p += characterAt (p, end).length;
        return *this;
    }

    // Whether the characters here are the (ASCII) literal's; steps over them when they are.
    bool skip (std::string_view literal)
    {
        auto after = *this;

        for (const auto c : literal)
        {
            if (*after != (unsigned char) c)
                return false;

            ++after;
        }

        *this = after;
        return true;
    }

    bool startsWith (std::string_view literal) const
    {
        auto copy = *this;
        return copy.skip (literal);
    }

    const char* address() const { return p; }

private:
    const char* p;
    const char* end;
};

// Whitespace between the parts of markup, checked as a byte: XML's four (space, tab, line feed,
// carriage return), and the vertical tab and form feed, which the framework's reader took too.
// That reader decoded a character and asked the C library (iswspace, whose answer depends on the
// locale), so it also took a stray byte 0xA0, which it decodes as a space, and, in a UTF-8
// locale, characters such as U+2003 EM SPACE. No well-formed text has those there, and this
// reader refuses them in any locale.
bool isSpace (char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The characters of names, as the framework's reader takes them: ASCII letters and digits and
// "_-:.", and beyond U+009F a letter or digit of the C library's locale. A restore checks each
// name it keeps against XML's own rules.
bool isNameCharacter (std::uint32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
               || c == '.';

    return c >= 0xA0 && juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) c);
}

// The bytes that, standing as themselves in an attribute's value, an XML reader reads as a space:
// tab, line feed and carriage return. (The framework's writer writes each of them as a reference,
// which stays the character it writes.) Checked as a byte: a stray byte that the framework
// decodes to one of them (0x8A as a line feed) is no whitespace of XML's, and stays as it is.
bool isWhitespaceAValueReadsAsASpace (char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

std::uint32_t lowerAscii (std::uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int digitValue (std::uint32_t c, bool hexadecimal)
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');

    if (hexadecimal && c >= 'a' && c <= 'f')
        return (int) (c - 'a' + 10);

    if (hexadecimal && c >= 'A' && c <= 'F')
        return (int) (c - 'A' + 10);

    return -1;
}

void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
    {
        out += (char) c;
        return;
    }

    static constexpr unsigned char leadBits[] = { 0, 0xC0, 0xE0, 0xF0 };
    const auto extraBytes = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    out += (char) (leadBits[extraBytes] | (c >> (6 * extraBytes)));

    for (auto shift = 6 * (extraBytes - 1); shift >= 0; shift -= 6)
        out += (char) (0x80 | ((c >> shift) & 0x3F));
}

// A character reference after its "&#": a character, in any number of digits up to its ';'. A
// reference may have leading zeros, as many as it likes ("&#x0000000033;" is "3", as any XML
// reader reads it; the framework's reader read at most 8 hexadecimal or 12 decimal digits and
// refused the whole text for more); only its value is bounded, so the digits are read once and
// none is kept.
bool readCharacterReference (Position& position, std::string* out)
{
    const auto hexadecimal = position.skip ("x") || position.skip ("X");
    std::uint32_t code = 0;
    auto digits = 0;

    for (; *position != ';'; ++position)
    {
        const auto digit = digitValue (*position, hexadecimal);

        if (digit < 0)
            return false;

        ++digits;
        code = code * (hexadecimal ? 16u : 10u) + (std::uint32_t) digit;

        if (code > 0x10FFFF)
            return false;
    }

    if (digits == 0 || code == 0 || (code >= 0xD800 && code <= 0xDFFF))
        return false;

    ++position;

    if (out != nullptr)
        appendUtf8 (*out, code);

    return true;
}

// A reference after its '&': one of XML's five escapes (their names in any case, as the
// framework's reader takes them) or a character reference. What it stands for is appended to
// `out` when one is given.
bool readReference (Position& position, std::string* out)
{
    if (position.skip ("#"))
        return readCharacterReference (position, out);

    static constexpr std::pair<std::string_view, char> escapes[] = {
        { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
    };

    for (const auto& [name, character] : escapes)
    {
        auto after = position;
        auto matches = true;

        for (const auto c : name)
        {
            matches = matches && lowerAscii (*after) == (unsigned char) c;
            ++after;
        }

        if (matches)
        {
            position = after;

            if (out != nullptr)
                *out += character;

            return true;
        }
    }

    return false;
}

class Reader
{
public:
    Reader (std::string_view text, int depthToReport, Handler& h)
        : position (text.data(), text.data() + text.size()), end (text.data() + text.size()),
          reportedDepth (depthToReport), handler (h)
    {
    }

    std::string read()
    {
        readDocument();
        return problem;
    }

private:
    Position position;
    const char* const end;
    const int reportedDepth;
    Handler& handler;
    std::string problem;
    std::vector<std::string_view> openElements; // outermost first; at most maxDepth of them

    bool fail (const char* why)
    {
        if (problem.empty())
            problem = why;

        return false;
    }

    void skipSpaces()
    {
        while (position.address() < end && isSpace (*position.address()))
            ++position;
    }

    std::string_view readName()
    {
        const auto* start = position.address();

        while (isNameCharacter (*position))
            ++position;

        return { start, (size_t) (position.address() - start) };
    }

    // Steps past the end of markup whose opening was skipped.
    bool skipPast (std::string_view closing, const char* unterminated)
    {
        while (! position.skip (closing))
        {
            if (*position == 0)
                return fail (unterminated);

            ++position;
        }

        return true;
    }

    bool atCommentOrInstruction() const
    {
        return position.startsWith ("<!--") || position.startsWith ("<?");
    }

    bool skipCommentOrInstruction()
    {
        return position.skip ("<!--") ? skipPast ("-->", "a comment is not closed")
                                      : position.skip ("<?") && skipPast ("?>", "a processing instruction is not closed");
    }

    bool skipReference()
    {
        const auto isCharacterReference = position.startsWith ("&#");
        ++position;

        if (! readReference (position, nullptr))
            return fail (isCharacterReference ? "a character reference that is not one to a character"
                                              : "an entity reference other than XML's five escapes");

        return true;
    }

    void readDocument()
    {
        for (skipSpaces(); atCommentOrInstruction(); skipSpaces())
            if (! skipCommentOrInstruction())
                return;

        if (position.startsWith ("<!"))
        {
            fail ("a document type is not read");
            return;
        }

        if (*position != '<')
        {
            fail ("no root element");
            return;
        }

        while (readStartTag() && readContent() && ! openElements.empty())
        {
        }
    }

    // A start tag; an element with content stays open.
    bool readStartTag()
    {
        ++position;
        const auto depth = (int) openElements.size() + 1;
        const auto name = readName();

        if (name.empty())
            return fail ("an element without a name");

        const auto reported = depth <= reportedDepth;

        if (reported && ! handler.startElement (depth, name))
            return fail ("an element the handler does not read");

        for (;;)
        {
            skipSpaces();

            if (position.skip ("/>"))
                break;

            if (position.skip (">"))
            {
                // The framework's reader refuses anything deeper, and so does this one.
                if (depth > maxDepth)
                    return fail ("elements nested too deeply");

                openElements.push_back (name);
                break;
            }

            if (! readAttribute (depth, reported))
                return false;
        }

        if (reported)
            handler.endOfAttributes (depth);

        return true;
    }

    bool readAttribute (int depth, bool reported)
    {
        const auto name = readName();

        if (name.empty())
            return fail (*position == 0 ? "a start tag is not closed" : "a start tag holds a character that starts no attribute");

        skipSpaces();

        if (! position.skip ("="))
            return fail ("an attribute without a value");

        skipSpaces();
        const auto quote = *position;

        if (quote != '"' && quote != '\'')
            return fail ("an attribute value without quotes");

        ++position;
        const auto* valueStart = position.address();
        auto changes = false;

        while (*position != quote)
        {
            if (*position == 0)
                return fail ("an attribute value is not closed");

            if (*position != '&')
            {
                changes = changes || isWhitespaceAValueReadsAsASpace (*position.address());
                ++position;
            }
            else
            {
                if (! skipReference())
                    return false;

                changes = true;
            }
        }

        if (reported)
            handler.attribute (depth, name, RawValue { { valueStart, (size_t) (position.address() - valueStart) }, changes });

        ++position;
        return true;
    }

    // The content of the open elements up to the next start tag or to the end of the root; end
    // tags close the elements they match.
    bool readContent()
    {
        while (! openElements.empty())
        {
            for (auto c = *position; c != '<'; c = *position)
            {
                if (c == 0)
                    return fail ("an element is not closed");

                if (c != '&')
                    ++position;
                else if (! skipReference())
                    return false;
            }

            if (position.skip ("<![CDATA["))
            {
                if (! skipPast ("]]>", "a character data section is not closed"))
                    return false;
            }
            else if (atCommentOrInstruction())
            {
                if (! skipCommentOrInstruction())
                    return false;
            }
            else if (position.startsWith ("<!"))
            {
                return fail ("a declaration inside an element");
            }
            else if (position.skip ("</"))
            {
                if (! readEndTag())
                    return false;
            }
            else
            {
                return true; // a start tag
            }
        }

        return true;
    }

    bool readEndTag()
    {
        const auto name = readName();
        skipSpaces();

        if (! position.skip (">"))
            return fail ("an end tag is not closed");

        if (name != openElements.back())
            return fail ("an end tag does not match its start tag");

        openElements.pop_back();
        return true;
    }
};
} // namespace

std::string RawValue::expanded() const
{
    if (! changes)
        return std::string (text);

    std::string out;
    out.reserve (text.size());
    Position position (text.data(), text.data() + text.size());

    while (*position != 0)
    {
        if (*position == '&')
        {
            ++position;
            readReference (position, &out);
            continue;
        }

        if (isWhitespaceAValueReadsAsASpace (*position.address()))
        {
            // A carriage return with a line feed is one line break, and one space.
            if (! position.skip ("\r\n"))
                ++position;

            out += ' ';
            continue;
        }

        const auto* start = position.address();
        ++position;
        out.append (start, position.address());
    }

    return out;
}

size_t RawValue::characters() const
{
    size_t count = 0;
    Position position (text.data(), text.data() + text.size());

    for (; *position != 0; ++count)
    {
        if (*position == '&')
        {
            ++position;
            readReference (position, nullptr);
        }
        else if (! position.skip ("\r\n"))
        {
            ++position;
        }
    }

    return count;
}

std::string read (std::string_view text, int reportedDepth, Handler& handler)
{
    return Reader (text, reportedDepth, handler).read();
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii ((unsigned char) a[i]) != lowerAscii ((unsigned char) b[i]))
            return false;

    return true;
}
} // namespace statexml
