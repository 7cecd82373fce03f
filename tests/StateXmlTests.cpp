#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cctype>
#include <clocale>
#include <optional>
#include <tuple>

#include "StateXml.h"
#include "StrictXml.h"

// The reader of the plug-in's saved state against the framework's own XML reader, which read every
// state before it: every text that the framework's writer writes reads the same, and no text
// that the framework's reader refused is taken.
namespace
{
// What a restore can see of a document: the root's tag and attributes, and each child element's
// tag with its first "id" and "value".
struct View
{
    struct Child
    {
        std::string tag;
        std::optional<std::string> id, value;

        bool operator== (const Child& other) const { return std::tie (tag, id, value) == std::tie (other.tag, other.id, other.value); }
    };

    std::string rootTag;
    std::vector<std::pair<std::string, std::string>> rootAttributes;
    std::vector<Child> children;

    bool operator== (const View& other) const
    {
        return std::tie (rootTag, rootAttributes, children) == std::tie (other.rootTag, other.rootAttributes, other.children);
    }
};

void PrintTo (const View& view, std::ostream* out)
{
    *out << "<" << view.rootTag;

    for (const auto& [name, value] : view.rootAttributes)
        *out << " " << name << "=[" << value << "]";

    *out << ">";

    for (const auto& child : view.children)
        *out << "<" << child.tag << " id=[" << child.id.value_or ("-") << "] value=[" << child.value.value_or ("-") << "]/>";
}

// A name as the framework's reader compares it: its characters as the framework decodes them.
// (The framework's reader hands out the first of the names that compare equal that it pooled,
// whose bytes may differ; the state reader compares names by their bytes.)
std::string canonicalName (std::string_view bytes)
{
    const std::string text (bytes);
    juce::String name;

    for (auto c = juce::CharPointer_UTF8 (text.c_str()); ! c.isEmpty();)
        name += juce::String::charToString (c.getAndAdvance());

    return name.toStdString();
}

// The text as a restore sees it: up to its first zero byte.
std::string_view upToZero (const std::string& text)
{
    return std::string_view (text.c_str());
}

std::optional<View> frameworkView (const std::string& bytes)
{
    const auto text = upToZero (bytes);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

    if (xml == nullptr)
        return std::nullopt;

    View view;
    view.rootTag = xml->getTagName().toStdString();

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        view.rootAttributes.emplace_back (canonicalName (xml->getAttributeName (i).toStdString()), xml->getAttributeValue (i).toStdString());

    for (const auto* child : xml->getChildIterator())
    {
        if (child->isTextElement())
            continue;

        View::Child seen { child->getTagName().toStdString(), {}, {} };

        if (child->hasAttribute ("id"))
            seen.id = child->getStringAttribute ("id").toStdString();

        if (child->hasAttribute ("value"))
            seen.value = child->getStringAttribute ("value").toStdString();

        view.children.push_back (seen);
    }

    return view;
}

class Recorder : public statexml::Handler
{
public:
    bool startElement (int depth, std::string_view name) override
    {
        if (depth == 1)
            view.rootTag = name;
        else
            view.children.push_back ({ std::string (name), {}, {} });

        return true;
    }

    void attribute (int depth, std::string_view name, statexml::RawValue value) override
    {
        const auto canonical = canonicalName (name);

        if (depth == 1)
        {
            view.rootAttributes.emplace_back (canonical, value.expanded());
            return;
        }

        auto& child = view.children.back();

        if (canonical == "id" && ! child.id.has_value())
            child.id = value.expanded();
        else if (canonical == "value" && ! child.value.has_value())
            child.value = value.expanded();
    }

    void endOfAttributes (int) override {}

    View view;
};

std::string readerProblem (const std::string& bytes)
{
    Recorder recorder;
    return statexml::read (upToZero (bytes), 2, recorder);
}

std::optional<View> readerView (const std::string& bytes)
{
    Recorder recorder;

    if (! statexml::read (upToZero (bytes), 2, recorder).empty())
        return std::nullopt;

    return recorder.view;
}

// The text with the leading zeros of its character references dropped ("&#x0041;" as "&#x41;"):
// the framework's reader refused a reference of more than 8 hexadecimal or 12 decimal digits,
// which this reader, as XML, takes.
std::string unpadded (const std::string& text)
{
    std::string out;
    out.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        if (text.compare (i, 2, "&#") != 0)
        {
            out += text[i++];
            continue;
        }

        out += "&#";
        i += 2;

        if (i < text.size() && (text[i] == 'x' || text[i] == 'X'))
            out += text[i++];

        while (i + 1 < text.size() && text[i] == '0' && std::isxdigit ((unsigned char) text[i + 1]))
            ++i;
    }

    return out;
}

// The text with each tab, line feed, carriage return and carriage return with a line feed as one
// space: what an XML reader makes of them in an attribute's value, where the framework's reader
// kept them (anywhere else in markup they are whitespace either way, and text is not read).
std::string spaced (const std::string& text)
{
    std::string out;
    out.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;

        out += text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    }

    return out;
}

// What a strict XML reader (expat) sees of a document, as View holds it; none when the text is
// not well-formed.
std::optional<View> expatView (const std::string& text)
{
    struct Reading
    {
        View view;
        int depth = 0;
    } reading;

    auto* parser = XML_ParserCreate ("UTF-8");
    XML_SetUserData (parser, &reading);
    XML_SetElementHandler (parser, [] (void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto& r = *static_cast<Reading*> (data);

        if (++r.depth == 1)
        {
            r.view.rootTag = name;

            for (auto** a = attributes; *a != nullptr; a += 2)
                r.view.rootAttributes.emplace_back (a[0], a[1]);
        }
        else if (r.depth == 2)
        {
            View::Child child { name, {}, {} };

            for (auto** a = attributes; *a != nullptr; a += 2)
            {
                if (std::string (a[0]) == "id")
                    child.id = a[1];
                else if (std::string (a[0]) == "value")
                    child.value = a[1];
            }

            r.view.children.push_back (child);
        }
    }, [] (void* data, const XML_Char*) { --static_cast<Reading*> (data)->depth; });

    const auto status = XML_Parse (parser, text.data(), (int) text.size(), 1);
    XML_ParserFree (parser);

    if (status != XML_STATUS_OK)
        return std::nullopt;

    return reading.view;
}

class ScopedLocale
{
public:
    explicit ScopedLocale (const char* name)
    {
        const auto* current = std::setlocale (LC_CTYPE, nullptr);
        previous = current != nullptr ? current : "C";
        EXPECT_NE (std::setlocale (LC_CTYPE, name), nullptr) << name;
    }

    ~ScopedLocale() { std::setlocale (LC_CTYPE, previous.c_str()); }

private:
    std::string previous;
};

// Hosts run in the user's locale, usually a UTF-8 one, where the framework's reader takes letters
// beyond ASCII in names; in the C locale it takes none.
const char* const locales[] = { "C", "C.UTF-8" };

// Characters of every kind the writer meets: controls, markup, quotes, letters of two, three and
// four bytes, the last characters of the planes.
const juce::juce_wchar characterPool[] = {
    'a', 'Z', '0', ' ', '.', '-', '_', ':', '\t', '\n', '\r', 1, 0x1F, 0x7F, '&', '<', '>', '"', '\'', ';', '#', '=',
    '/', '?', '!', '[', ']', '`', '^', '\\', 0xA0, 0xB5, 0xE9, 0x3A9, 0x4E2D, 0x20AC, 0xFEFF, 0xFFFD, 0xFFFE,
    0x1F600, 0x20000, 0x10FFFF,
};

juce::String randomText (juce::Random& random, int maxLength)
{
    juce::String text;

    for (auto length = random.nextInt (maxLength + 1); --length >= 0;)
        text += juce::String::charToString (characterPool[random.nextInt ((int) std::size (characterPool))]);

    return text;
}

// Names the framework's reader reads back in a UTF-8 locale.
juce::String randomName (juce::Random& random)
{
    static const juce::juce_wchar letters[] = { 'a', 'Q', '_', 0xE9, 0x4E2D, 0x20000 };
    static const juce::juce_wchar others[] = { 'b', '7', '-', '.', ':', 0x3A9 };
    auto name = juce::String::charToString (letters[random.nextInt ((int) std::size (letters))]);

    for (auto length = random.nextInt (6); --length >= 0;)
        name += juce::String::charToString (others[random.nextInt ((int) std::size (others))]);

    return name;
}

std::unique_ptr<juce::XmlElement> randomState (juce::Random& random, bool nonAsciiNames)
{
    auto root = std::make_unique<juce::XmlElement> (random.nextBool() ? "Parameters" : "parameters");
    const auto name = [&] { return nonAsciiNames ? randomName (random) : "n" + juce::String (random.nextInt (1000)); };

    for (auto count = random.nextInt (6); --count >= 0;)
        root->setAttribute (name(), randomText (random, 12));

    for (auto count = random.nextInt (6); --count >= 0;)
    {
        auto* child = root->createNewChildElement (random.nextInt (4) == 0 ? name() : "PARAM");

        if (random.nextInt (5) != 0)
            child->setAttribute ("id", randomText (random, 8));

        if (random.nextInt (5) != 0)
            child->setAttribute ("value", randomText (random, 8));

        if (random.nextInt (4) == 0)
            child->addTextElement (randomText (random, 8));

        if (random.nextInt (4) == 0)
            child->createNewChildElement ("deeper")->setAttribute ("id", randomText (random, 4));
    }

    if (random.nextInt (4) == 0)
        root->addTextElement (randomText (random, 8));

    return root;
}

// The forms the framework writes XML in: the plug-in's (one line with the declaration), and the
// default one (lines, indents, attributes wrapped), without the declaration and with another one.
std::string written (const juce::XmlElement& xml, int form)
{
    const juce::XmlElement::TextFormat forms[] = {
        juce::XmlElement::TextFormat().singleLine(),
        juce::XmlElement::TextFormat(),
        juce::XmlElement::TextFormat().singleLine().withoutHeader(),
        [] { juce::XmlElement::TextFormat f; f.customHeader = "<?xml version=\"1.0\"?>"; f.newLineChars = "\n"; f.lineWrapLength = 0; return f; }(),
    };

    return xml.toString (forms[form]).toStdString();
}
} // namespace

TEST (StateXml, EveryStateTheFrameworksWriterWritesReadsAsTheFrameworksReaderReadsIt)
{
    for (const auto* locale : locales)
    {
        const ScopedLocale scopedLocale (locale);
        const auto nonAsciiNames = std::string (locale) != "C";
        juce::Random random (0x57a7e);

        for (int i = 0; i < 2000; ++i)
        {
            const auto xml = randomState (random, nonAsciiNames);
            const auto text = written (*xml, i % 4);
            SCOPED_TRACE (locale + (" " + text));
            const auto expected = frameworkView (text);
            ASSERT_TRUE (expected.has_value());
            EXPECT_EQ (readerProblem (text), "");
            EXPECT_EQ (readerView (text), expected);
        }
    }
}

namespace
{
// Pieces that damage markup: bytes the framework decodes as markup or as the end of the text
// (0xBC reads as '<', 0xA2 as '"', 0xA6 as '&', 0xF0 before ASCII as zero), references of every
// kind, declarations.
const char* const damagePieces[] = {
    "<", ">", "/>", "</", "</PARAM>", "</Parameters>", "\"", "'", "=", " ", "&", "&amp;", "&AmP;", "&#", "&#x", "&#0;",
    "&#65;", "&#x41;", "&#X10FFFF;", "&#x110000;", "&#xD800;", "&#1114111;", "&#0000000065;", "&#x000000041;", "&e;",
    "<!--", "-->", "<?", "?>", "<?pi x?>", "<![CDATA[", "]]>", "<!DOCTYPE a>", "<!DOCTYPE Parameters [<!ENTITY e \"x\">]>",
    "<!ENTITY", "<PARAM id=\"MIX\" value=\"1\"/>", "<a>", "</a>", "\xBC", "\xA2", "\xA6", "\xBE", "\xA7", "\xB5", "\xF0",
    "\xC0\x80", "\xC3", "\xE2\x82", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\xA0\x80\x80", "\xFF", "\r\n", "\t",
};

std::string damaged (const std::string& original, juce::Random& random)
{
    auto text = original;
    const auto at = [&] { return (size_t) random.nextInt ((int) text.size() + 1); };

    for (auto count = 1 + random.nextInt (3); --count >= 0;)
    {
        switch (random.nextInt (5))
        {
            case 0: text.resize (at()); break;
            case 1: if (! text.empty()) text[at() % text.size()] = (char) random.nextInt (256); break;
            case 2: text.insert (at(), damagePieces[random.nextInt ((int) std::size (damagePieces))]); break;
            case 3: { const auto from = at(); text.erase (from, (size_t) random.nextInt (8)); break; }
            default: { const auto from = at(); text.insert (at(), text.substr (from, (size_t) random.nextInt (24))); break; }
        }
    }

    return text;
}
} // namespace

// Damaged and hostile texts: whatever the reader takes, the framework's reader took (once the
// leading zeros of its references are dropped, which that reader refused beyond 8 or 12 digits),
// and read alike, but for the tabs and line breaks standing in a value, which XML reads as spaces. (The reader refuses more: see RefusesMoreThanTheFrameworksReaderOnlyWhatIsNotWellFormed.)
TEST (StateXml, NoTextTheFrameworksReaderRefusedIsTakenAndWhatIsTakenReadsAlike)
{
    for (const auto* locale : locales)
    {
        const ScopedLocale scopedLocale (locale);
        juce::Random random (0xda3a9e);
        auto taken = 0;
        const int cases = 10000;

        for (int i = 0; i < cases; ++i)
        {
            const auto original = written (*randomState (random, std::string (locale) != "C"), i % 4);
            const auto text = damaged (original, random);
            const auto read = readerView (text);

            if (! read.has_value())
                continue;

            ++taken;
            SCOPED_TRACE (locale + (" " + text));
            EXPECT_EQ (read, frameworkView (spaced (unpadded (text))));
        }

        // Enough of the damaged texts still read for the comparison to say something.
        EXPECT_GT (taken, cases / 20) << locale;
    }
}

// What no state this plug-in or an older version wrote holds is refused, with its reason; what
// the framework's writer and reader allow around the markup is read.
TEST (StateXml, RefusesWhatNoSavedStateHoldsAndReadsWhatTheFrameworkAllows)
{
    const auto deep = [] (int depth, const char* innermost)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        text += innermost;

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return "<Parameters>" + text + "</Parameters>";
    };

    struct Case
    {
        const char* what;
        std::string text;
        const char* problem; // empty: read
    };

    const Case cases[] = {
        { "a document type", R"(<!DOCTYPE Parameters><Parameters/>)", "a document type is not read" },
        { "a document type with entities", R"(<?xml version="1.0"?> <!DOCTYPE Parameters [<!ENTITY a "x">]><Parameters x="&a;"/>)", "a document type is not read" },
        { "an entity in text", "<Parameters>&a;</Parameters>", "an entity reference other than XML's five escapes" },
        { "an entity in a value", R"(<Parameters x="&a;"/>)", "an entity reference other than XML's five escapes" },
        { "an ampersand alone", R"(<Parameters x="a & b"/>)", "an entity reference other than XML's five escapes" },
        { "a reference to zero", R"(<Parameters x="&#0;"/>)", "a character reference that is not one to a character" },
        { "a reference to a surrogate", R"(<Parameters x="&#xD800;"/>)", "a character reference that is not one to a character" },
        { "a reference beyond Unicode", R"(<Parameters x="&#x110000;"/>)", "a character reference that is not one to a character" },
        { "a reference without digits", R"(<Parameters x="&#;"/>)", "a character reference that is not one to a character" },
        { "a reference beyond Unicode after zeros", R"(<Parameters x="&#x00000000110000;"/>)", "a character reference that is not one to a character" },
        { "a reference to zero in many zeros", R"(<Parameters x="&#0000000000000000000000000;"/>)", "a character reference that is not one to a character" },
        { "a reference whose value overflows", R"(<Parameters x="&#99999999999999999999999999;"/>)", "a character reference that is not one to a character" },
        { "an end tag of another element", "<Parameters><a></b></Parameters>", "an end tag does not match its start tag" },
        { "an end tag cut short", "<Parameters><a></a", "an end tag is not closed" },
        { "an element left open", "<Parameters><a></Parameters>", "an end tag does not match its start tag" },
        { "nested 257 deep", deep (255, "<a>x</a>"), "elements nested too deeply" },
        { "a declaration inside", "<Parameters><!ELEMENT a ANY></Parameters>", "a declaration inside an element" },
        { "an unclosed comment", "<Parameters><!-- x </Parameters>", "a comment is not closed" },
        { "an unclosed instruction", "<?xml version=\"1.0\" <Parameters/>", "a processing instruction is not closed" },
        { "an unclosed section", "<Parameters><![CDATA[x</Parameters>", "a character data section is not closed" },
        { "an unquoted value", "<Parameters x=1/>", "an attribute value without quotes" },
        { "a stray byte read as the end", "<Parameters x=\"a\xF0" "b\"/>", "an attribute value is not closed" },
        { "a stray byte read as a quote", "<Parameters x=\"a\xA2\"/>", "a start tag holds a character that starts no attribute" },
        { "no element", "VC2! is not a document", "no root element" },
        { "declaration only", R"(<?xml version="1.0" encoding="UTF-8"?>)", "no root element" },
        { "nothing", "", "no root element" },
        { "nested 256 deep", deep (254, "<a>x</a>"), "" },
        { "an empty element 257 deep", deep (255, "<a/>"), "" },
        { "single quotes and escapes in any case", "<Parameters x='&AMP;&Lt;&#X41;&#65;'/>", "" },
        { "nine hexadecimal digits", R"(<Parameters x="&#x000000041;"/>)", "" },
        { "thirteen decimal digits", R"(<Parameters x="&#0000000000065;"/>)", "" },
        { "references padded with 40 zeros", "<Parameters x=\"&#x" + std::string (40, '0') + "33;7&#" + std::string (40, '0') + "46;0\"/>", "" },
        { "comments, instructions and sections", "<?xml version=\"1.0\"?><!-- c --><?pi?><Parameters><!-- c --><?pi x?><![CDATA[<&]]>t</Parameters>", "" },
        { "anything after the root", "<Parameters/> trailing <junk &", "" },
        { "whitespace of every kind", "\r\n\t<Parameters \n x \t = \r \"1\"\v\f></Parameters >", "" },
        { "stray bytes the framework reads as letters", "<Parameters \xB5=\"a\xB5z\" x=\"\xC0\xAF\"/>", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (readerProblem (c.text), c.problem);

        if (std::string (c.problem).empty())
        {
            EXPECT_EQ (readerView (c.text), frameworkView (spaced (unpadded (c.text))));
        }
    }
}

// Where the reader refuses a text that the framework's reader took, the text is not well-formed:
// no XML reader takes it either. Bytes the framework's reader decoded to a space (a stray 0xA0,
// and in a UTF-8 locale characters its C library counts as space), a space after '<', a value
// without quotes and a text cut off inside the root's start tag.
TEST (StateXml, RefusesMoreThanTheFrameworksReaderOnlyWhatIsNotWellFormed)
{
    struct Case
    {
        const char* what;
        const char* locale;
        std::string text;
        const char* problem;
    };

    const Case cases[] = {
        { "a stray byte the framework decodes as a space", "C", "<Parameters\xA0x=\"1\"/>", "a start tag holds a character that starts no attribute" },
        { "an em space", "C.UTF-8", "<Parameters\xE2\x80\x83x=\"1\"/>", "a start tag holds a character that starts no attribute" },
        { "a space after the opening bracket", "C", "< Parameters x=\"1\"/>", "an element without a name" },
        { "a value without quotes", "C", "<Parameters x=1 y=\"2\"/>", "an attribute value without quotes" },
        { "a text cut off after the root's name", "C", "<Parameters", "a start tag is not closed" },
        { "a text cut off in the root's start tag", "C", "<Parameters x=\"1\"", "a start tag is not closed" },
        { "the framework's writer's own declaration, cut off after the root's name",
          "C", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Parameters", "a start tag is not closed" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedLocale scopedLocale (c.locale);
        EXPECT_EQ (readerProblem (c.text), c.problem);
        EXPECT_TRUE (frameworkView (c.text).has_value());
        EXPECT_NE (strictXmlProblem (c.text.data(), (int) c.text.size()), "");
    }
}

namespace
{
// Characters a value the framework's writer writes may hold and well-formed XML can carry: every
// one of them but the controls other than tab, line feed and carriage return, and U+FFFE/FFFF.
const juce::juce_wchar legalCharacters[] = {
    'a', 'Z', '0', '9', ' ', '.', '-', '+', 'e', '_', ':', '\t', '\n', '\r', 0x7F, '&', '<', '>', '"', '\'', ';', '#', '=',
    '/', '?', '!', '[', ']', '`', '^', '\\', 0xA0, 0xB5, 0xE9, 0x3A9, 0x2003, 0x4E2D, 0x20AC, 0xFEFF, 0xFFFD, 0x1F600,
    0x20000, 0x10FFFF,
};

std::string utf8Of (juce::juce_wchar c)
{
    return juce::String::charToString (c).toStdString();
}

std::string digitsOf (juce::juce_wchar c, bool hexadecimal, juce::Random& random)
{
    auto digits = hexadecimal ? juce::String::toHexString ((int) c) : juce::String ((int) c);

    if (hexadecimal && random.nextBool())
        digits = digits.toUpperCase();

    return digits.toStdString();
}

// One character of a value in any of the ways XML allows: as itself (where it may stand as
// itself: tab, line feed and carriage return may not, a reader turns them into spaces), as a
// decimal or hexadecimal reference with any number of leading zeros, or as one of the five
// escapes; a space also as a tab, a line feed, a carriage return or both.
std::string writtenCharacter (juce::juce_wchar c, char quote, juce::Random& random)
{
    static const char* const spaces[] = { "\t", "\n", "\r", "\r\n" };

    if (c == ' ' && random.nextBool())
        return spaces[random.nextInt ((int) std::size (spaces))];

    static const int zeros[] = { 0, 0, 1, 3, 7, 8, 9, 12, 13, 40, 300 };
    const auto padding = std::string ((size_t) zeros[random.nextInt ((int) std::size (zeros))], '0');
    static const std::pair<juce::juce_wchar, const char*> escapes[] = {
        { '&', "&amp;" }, { '<', "&lt;" }, { '>', "&gt;" }, { '"', "&quot;" }, { '\'', "&apos;" }
    };

    switch (random.nextInt (4))
    {
        case 0:
            if (c != '&' && c != '<' && c != (juce::juce_wchar) quote && c != '\t' && c != '\n' && c != '\r')
                return utf8Of (c);

            break;

        case 1:
            for (const auto& [character, escape] : escapes)
                if (c == character)
                    return escape;

            break;

        case 2:
            return "&#" + padding + digitsOf (c, false, random) + ";";

        default:
            break;
    }

    return "&#x" + padding + digitsOf (c, true, random) + ";";
}

std::string writtenAttribute (const std::string& name, const juce::String& value, juce::Random& random)
{
    static const char* const spaces[] = { "", " ", "\t", "\r\n", "\n  " };
    const auto space = [&] { return std::string (spaces[random.nextInt ((int) std::size (spaces))]); };
    const auto quote = random.nextBool() ? '"' : '\'';
    auto text = " " + space() + name + space() + "=" + space() + quote;

    for (auto p = value.getCharPointer(); ! p.isEmpty();)
        text += writtenCharacter (p.getAndAdvance(), quote, random);

    return text + quote;
}

juce::String randomLegalText (juce::Random& random, int maxLength)
{
    juce::String text;

    for (auto length = random.nextInt (maxLength + 1); --length >= 0;)
        text += juce::String::charToString (legalCharacters[random.nextInt ((int) std::size (legalCharacters))]);

    return text;
}
} // namespace

// Every value a saved state holds, in every parameter's entry and in the root's attributes, may be
// written in any way XML allows: each character as itself, as an escape or as a character
// reference, decimal or hexadecimal, with any number of leading zeros. The reader reads every such
// text as a strict XML reader (expat) does. The framework's reader refused a reference of more than
// 8 hexadecimal or 12 decimal digits, and with it the whole state.
TEST (StateXml, EveryWellFormedWayOfWritingAValueReadsAsAStrictReaderReadsIt)
{
    juce::Random random (0x2e705);

    for (int i = 0; i < 1000; ++i)
    {
        std::string text = random.nextBool() ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
        text += "<Parameters";

        for (auto count = random.nextInt (4); --count >= 0;)
            text += writtenAttribute ("n" + std::to_string (count), randomLegalText (random, 10), random);

        text += ">";

        for (auto count = 1 + random.nextInt (8); --count >= 0;)
        {
            const auto id = random.nextBool() ? juce::String ("MIX") : randomLegalText (random, 6);
            const auto value = random.nextBool() ? juce::String (random.nextDouble() * 100.0) : randomLegalText (random, 6);
            text += "<PARAM" + writtenAttribute ("id", id, random) + writtenAttribute ("value", value, random) + "/>";
        }

        text += "</Parameters>";
        SCOPED_TRACE (text);
        const auto expected = expatView (text);
        ASSERT_TRUE (expected.has_value()) << strictXmlProblem (text.data(), (int) text.size());
        EXPECT_EQ (readerProblem (text), "");
        EXPECT_EQ (readerView (text), expected);
    }
}
