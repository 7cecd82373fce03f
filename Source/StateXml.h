#pragma once

#include <string>
#include <string_view>

// The reader of a saved state's XML text. It walks the text once, by pointer, and keeps nothing of
// it: what a restore needs, it hands to a handler as it passes (the elements near the root, and
// their attributes as the bytes between the quotes), and everything else it only checks. Time and
// memory therefore grow with the text's length and nothing else, whatever its structure; no name
// in the text becomes a name of the framework's (an Identifier, which would stay in the global
// string pool).
//
// It reads XML as the framework's writer writes it (a declaration, a root element, attributes in
// double quotes with the five escapes and decimal character references, no line breaks) and as
// the framework's own reader took it: whitespace of ASCII (space, tab, line feed, carriage return,
// and the vertical tab and form feed), comments, processing instructions, character data
// sections, single quotes, the escapes' names in any case, hexadecimal references ("&#x" or
// "&#X"), names and characters as that reader decoded them, and anything after the root element.
// Where that reader did not read XML as XML is read, it reads XML: a character reference may have
// any number of leading zeros (that reader refused more than 8 hexadecimal or 12 decimal digits),
// and a tab, line feed or carriage return (or both) that stands as itself in an attribute's value
// is read as one space (that reader kept it; its writer writes them as references, which stay the
// characters they write). So every well-formed way of writing a value the framework's writer
// writes reads as that value, as any XML reader reads it.
//
// Beyond those it takes no text that the framework's reader refused. It refuses more, all of it
// text that is not well-formed XML but for the first:
// - a document type (no state was ever written with one, and the expansion of its entities is the
//   one part of XML that a text's length does not bound), and so every entity reference other
//   than the five escapes;
// - a character reference to no character (zero, a surrogate, beyond U+10FFFF);
// - an end tag that does not match its start tag, and a start tag cut off by the end of the text
//   (the framework's reader took "<Parameters" or "<Parameters a="1"" at the end for an element);
// - whitespace that is not ASCII: the framework's reader decoded a character and asked the C
//   library whether it is a space (iswspace, whose answer depends on the locale), so it also took
//   a stray byte 0xA0 (which it decodes to a space) and, in a UTF-8 locale, characters such as
//   U+2003 EM SPACE between the parts of markup;
// - whitespace between '<' and an element's name;
// - an attribute value without quotes (where the framework's reader ended the element, silently).
// Elements nested deeper than the framework's reader took are refused as that reader refused them.
namespace statexml
{
// The deepest an element with content may stand, the root being at depth 1.
constexpr int maxDepth = 256;

// An attribute's value as it stands between its quotes: its references were checked, not expanded.
struct RawValue
{
    std::string_view text;
    // Whether the value differs from its text: it holds references, or a tab, line feed or carriage
    // return, which a value holds as a space.
    bool changes = false;

    // The value as XML reads it: its references expanded, and each tab, line feed, carriage return
    // and carriage return with a line feed that stands as itself read as one space (a character
    // that a reference writes stays as it is). Never longer than the raw text.
    std::string expanded() const;

    // How many characters the expanded value holds (each reference is one), counted where the
    // value stands: a bound on a value's length is checked without expanding it.
    size_t characters() const;
};

class Handler
{
public:
    virtual ~Handler() = default;

    // An element starts at `depth`. Returning false ends the reading: the text is refused.
    virtual bool startElement (int depth, std::string_view name) = 0;
    virtual void attribute (int depth, std::string_view name, RawValue value) = 0;
    // Every attribute of the element that started last has been passed.
    virtual void endOfAttributes (int depth) = 0;
};

// Reads `text` and tells `handler` of the elements from the root down to `reportedDepth`. Returns
// an empty string when the root element was read to its end; otherwise why the text is refused.
std::string read (std::string_view text, int reportedDepth, Handler& handler);

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b);
} // namespace statexml
