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
// the framework's own reader took it: whitespace, comments, processing instructions, character
// data sections, single quotes, the escapes' names in any case, hexadecimal references, names and
// characters as that reader decoded them, and anything after the root element. It takes no text
// that the framework's reader refused, and refuses more: a document type (no state was ever
// written with one, and the expansion of its entities is the one part of XML that a text's length
// does not bound), every other entity reference, character references to no character, and end
// tags that do not match; elements nested deeper than the framework's reader took are refused as
// that reader refused them.
namespace statexml
{
// The deepest an element with content may stand, the root being at depth 1.
constexpr int maxDepth = 256;

// An attribute's value as it stands between its quotes: its references were checked, not expanded.
struct RawValue
{
    std::string_view text;
    bool hasReferences = false;

    // The value with its references expanded: never longer than the raw text.
    std::string expanded() const;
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
