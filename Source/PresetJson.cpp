#include "PresetJson.h"

#include <optional>
#include <string>

namespace presetjson
{
namespace
{
using Pointer = juce::String::CharPointerType;
using juce::CharacterFunctions;

// The framework's parser refuses objects and lists nested deeper than this (its stack would
// overflow otherwise), and so does this reader.
constexpr int maxNestingDepth = 256;

struct Failure
{
    juce::String message;
    Pointer location;
};

// The framework's parser's "LINE:COLUMN: error: MESSAGE": a column counts characters from 1, and
// a line starts after each line feed.
juce::Result failureAt (Pointer start, const Failure& failure)
{
    int line = 1, column = 1;

    for (auto i = start; i < failure.location && ! i.isEmpty(); ++i)
    {
        ++column;

        if (*i == '\n')
        {
            column = 1;
            ++line;
        }
    }

    return juce::Result::fail (juce::String (line) + ":" + juce::String (column) + ": error: " + failure.message);
}

juce::var emptyOfTheSameKind (juce::juce_wchar opening)
{
    return opening == '{' ? juce::var (new juce::DynamicObject()) : juce::var (juce::Array<juce::var>());
}

// Walks the text as the framework's parser reads it, character by character with the same
// decoding, the same grammar (it takes single-quoted texts as values, a comma before a closing
// bracket, and stops reading after the root) and the same failures at the same places; it builds
// only what `Wanted` asks for.
class Reader
{
public:
    Reader (Pointer text, const Wanted& whatIsWanted) : current (text), wanted (whatIsWanted) {}

    juce::var readDocument()
    {
        skipWhitespace();

        if (matchIf ('{'))
            return readRootObject();

        if (matchIf ('['))
        {
            skipArray();
            return emptyOfTheSameKind ('[');
        }

        if (! isEOF())
            fail ("Expected '{' or '['", current);

        return {};
    }

private:
    Pointer current;
    const Wanted& wanted;
    int depth = 0;

    [[noreturn]] static void fail (const char* message, Pointer location) { throw Failure { message, location }; }

    void skipWhitespace()            { current = current.findEndOfWhitespace(); }
    juce::juce_wchar readChar()      { return current.getAndAdvance(); }
    juce::juce_wchar peekChar() const { return *current; }
    bool isEOF() const               { return peekChar() == 0; }

    bool matchIf (char c)
    {
        if (peekChar() != (juce::juce_wchar) c)
            return false;

        ++current;
        return true;
    }

    bool matchString (const char* text)
    {
        while (*text != 0)
            if (! matchIf (*text++))
                return false;

        return true;
    }

    // One level of objects and lists, entered just after its opening bracket.
    struct NestingLevel
    {
        explicit NestingLevel (Reader& r) : reader (r)
        {
            if (++reader.depth > maxNestingDepth)
            {
                --reader.depth;
                fail ("Objects and arrays nested too deeply", reader.current);
            }
        }

        ~NestingLevel() { --reader.depth; }

        Reader& reader;
    };

    //==============================================================================
    // Values, skipped.
    void skipAny()
    {
        skipWhitespace();
        const auto originalLocation = current;

        switch (readChar())
        {
            case '{':  skipObject(); return;
            case '[':  skipArray(); return;
            case '"':  skipString ('"'); return;
            case '\'': skipString ('\''); return;

            case '-':
                skipWhitespace();
                skipNumber();
                return;

            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                current = originalLocation;
                skipNumber();
                return;

            case 't': if (matchString ("rue")) return; break;
            case 'f': if (matchString ("alse")) return; break;
            case 'n': if (matchString ("ull")) return; break;

            default: break;
        }

        fail ("Syntax error", originalLocation);
    }

    void skipNumber()
    {
        const auto originalLocation = current;

        if (! CharacterFunctions::isDigit (*current))
            fail ("Syntax error in number", current);

        readChar();

        for (;;)
        {
            const auto lastLocation = current;
            const auto c = readChar();

            if (c >= '0' && c <= '9')
                continue;

            if (c == 'e' || c == 'E' || c == '.')
            {
                // The framework reads such a number again from its first digit, as far as it goes.
                current = originalLocation;
                CharacterFunctions::readDoubleValue (current);
                return;
            }

            if (CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                current = lastLocation;
                return;
            }

            fail ("Syntax error in number", lastLocation);
        }
    }

    int readHexDigit()
    {
        const auto value = CharacterFunctions::getHexDigitValue (readChar());

        if (value < 0)
            fail ("Invalid hex character", current - 1);

        return value;
    }

    juce::juce_wchar readCodeUnit()
    {
        auto unit = 0;

        for (int i = 0; i < 4; ++i)
            unit = (unit << 4) | readHexDigit();

        return (juce::juce_wchar) unit;
    }

    // After "\u": the character, which is zero only for "\u0000".
    juce::juce_wchar readEscapeSequence()
    {
        const auto errorLocation = current - 2;
        const auto first = readCodeUnit();

        if (CharacterFunctions::isNonSurrogateCodePoint (first))
            return first;

        if (! CharacterFunctions::isHighSurrogate (first))
            fail ("Invalid UTF-16 escape sequence", errorLocation);

        const auto lowLocation = current;

        if (readChar() != '\\' || readChar() != 'u')
            fail ("Expected UTF-16 low surrogate", lowLocation);

        const auto low = readCodeUnit();

        if (! CharacterFunctions::isLowSurrogate (low))
            fail ("Expected UTF-16 low surrogate", lowLocation);

        return 0x10000 + ((first - 0xd800) << 10) + (low - 0xdc00);
    }

    // After the opening quote, up to and past the closing one; each character of the text, as the
    // framework decodes it, goes to `append`.
    template <typename Append>
    void readString (juce::juce_wchar quote, Append&& append)
    {
        for (;;)
        {
            auto c = readChar();

            if (c == quote)
                return;

            if (c == '\\')
            {
                c = readChar();

                switch (c)
                {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'u': c = readEscapeSequence(); break;
                    default:  break;
                }
            }

            if (c == 0)
                fail ("Unexpected EOF in string constant", current);

            append (c);
        }
    }

    void skipString (juce::juce_wchar quote)
    {
        readString (quote, [] (juce::juce_wchar) {});
    }

    // A text value, built as the framework builds it in one piece of memory: the text takes no
    // more bytes than it does in the file.
    juce::var readText (juce::juce_wchar quote)
    {
        const auto start = current;
        skipString (quote);
        juce::MemoryOutputStream text ((size_t) (current.getAddress() - start.getAddress()));
        current = start;
        readString (quote, [&text] (juce::juce_wchar c) { text.appendUTF8Char (c); });
        return text.toUTF8();
    }

    // A member's name as UTF-8, when it may be one that is wanted: short enough to compare.
    using Name = std::optional<std::string>;

    // A member's name, after its opening quote: read when it is wanted and short enough to be one
    // that is, and only walked over otherwise.
    Name readName (bool wantedHere)
    {
        const auto nameStart = current;
        skipString ('"');

        // An empty name is refused, as the framework's identifiers refuse it.
        if (current - 1 == nameStart)
            fail ("Invalid property name", nameStart);

        if (! wantedHere || current.getAddress() - nameStart.getAddress() > maxWantedNameBytes + 1)
            return std::nullopt;

        // Decoded, a name takes no more bytes than it does in the file.
        const auto end = current;
        current = nameStart;
        std::string name;
        name.reserve ((size_t) (end.getAddress() - nameStart.getAddress()));
        readString ('"', [&name] (juce::juce_wchar c)
        {
            char bytes[4];
            juce::CharPointer_UTF8 at (bytes);
            at.write (c);
            name.append (bytes, (size_t) (at.getAddress() - bytes));
        });
        return name;
    }

    // The framework's reading of a member's name up to its ':'; returns the name when names are
    // wanted here and it may be one that is.
    Name readMemberStart (Pointer startOfObject, bool wantedHere, bool& end)
    {
        skipWhitespace();
        const auto errorLocation = current;
        const auto c = readChar();
        end = false;

        if (c == '}')
        {
            end = true;
            return std::nullopt;
        }

        if (c == 0)
            fail ("Unexpected EOF in object declaration", startOfObject);

        if (c != '"')
            fail ("Expected a property name in double-quotes", errorLocation);

        const auto name = readName (wantedHere);
        skipWhitespace();
        const auto colonLocation = current;

        if (readChar() != ':')
            fail ("Expected ':'", colonLocation);

        return name;
    }

    // After a member's value: true when the object goes on.
    bool readMemberEnd()
    {
        skipWhitespace();

        if (matchIf (','))
            return true;

        if (matchIf ('}'))
            return false;

        fail ("Expected ',' or '}'", current);
    }

    void skipObject()
    {
        const NestingLevel level (*this);
        const auto startOfObject = current;

        for (auto end = false;;)
        {
            readMemberStart (startOfObject, false, end);

            if (end)
                return;

            skipAny();

            if (! readMemberEnd())
                return;
        }
    }

    void skipArray()
    {
        const NestingLevel level (*this);
        const auto startOfArray = current;

        for (;;)
        {
            skipWhitespace();

            if (matchIf (']'))
                return;

            if (isEOF())
                fail ("Unexpected EOF in array declaration", startOfArray);

            skipAny();
            skipWhitespace();

            if (matchIf (',')) continue;
            if (matchIf (']')) return;

            fail ("Expected ',' or ']'", current);
        }
    }

    //==============================================================================
    // Values that are kept.

    // A plain value as the framework builds it; an object or a list as an empty one.
    juce::var readKind()
    {
        skipWhitespace();
        const auto start = current;
        const auto opening = *start;

        if (opening == '"' || opening == '\'')
        {
            ++current;
            return readText (opening);
        }

        skipAny();

        if (opening == '{' || opening == '[')
            return emptyOfTheSameKind (opening);

        // A number, true, false or null: read again by the framework itself, now that it is known
        // to be a whole value.
        return juce::JSON::fromString (juce::StringRef (start));
    }

    // A value as the framework builds it, whole.
    juce::var readWhole()
    {
        skipWhitespace();
        const auto start = current;
        skipAny();
        return juce::JSON::fromString (juce::StringRef (start));
    }

    juce::var readParameters()
    {
        skipWhitespace();

        if (! matchIf ('{'))
            return readKind();

        const NestingLevel level (*this);
        const auto startOfObject = current;
        juce::DynamicObject::Ptr parameters (new juce::DynamicObject());

        for (auto end = false;;)
        {
            const auto name = readMemberStart (startOfObject, wanted.isParameter != nullptr, end);

            if (end)
                break;

            if (name.has_value() && wanted.isParameter != nullptr && wanted.isParameter (juce::StringRef (name->c_str())))
                parameters->setProperty (juce::Identifier (name->c_str()), readKind());
            else
                skipAny();

            if (! readMemberEnd())
                break;
        }

        return parameters.get();
    }

    juce::var readRootObject()
    {
        const NestingLevel level (*this);
        const auto startOfObject = current;
        juce::DynamicObject::Ptr root (new juce::DynamicObject());

        for (auto end = false;;)
        {
            const auto name = readMemberStart (startOfObject, true, end);

            if (end)
                break;

            if (name == "parameters")
                root->setProperty ("parameters", readParameters());
            else if (name == "version")
                root->setProperty ("version", readKind());
            else if (name == "customState" && wanted.customState)
                root->setProperty ("customState", readWhole());
            else
                skipAny();

            if (! readMemberEnd())
                break;
        }

        return root.get();
    }
};
} // namespace

juce::Result parse (const juce::String& text, const Wanted& wanted, juce::var& result)
{
    result = juce::var();

    try
    {
        result = Reader (text.getCharPointer(), wanted).readDocument();
    }
    catch (const Failure& failure)
    {
        return failureAt (text.getCharPointer(), failure);
    }

    return juce::Result::ok();
}
} // namespace presetjson
