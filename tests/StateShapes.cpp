/*
 * Builds saved plug-in states of a chosen size, each swollen by one kind of repeated content, and
 * hands them to a VST3 component. A shape pairs a name with a function that makes the bulky part,
 * either the XML block or the private record; streamOf joins that part to a small plain version of
 * the other. XML shapes go through a Pattern that filled() grows to the size, while record shapes
 * are written byte by byte with TreeWriter. The variant number changes the generated names in
 * shapes that use it, so that states restored one after another need not share them. Nothing is
 * built until streamOf is called for a shape.
 */
#include "StateShapes.h"

#include <public.sdk/source/common/memorystream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <functional>

namespace stateshapes
{
namespace
{
constexpr juce::uint32 blockMagic = 0x21324356; // "VC2!"
constexpr size_t blockFraming = 9;              // magic, length, and the zero byte after the text

const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";
// Left without its closing bracket so that more attributes can follow. A pattern that adds none
// has to supply the ">" itself.
const std::string rootStart = R"(<Parameters tooltipsEnabled="1" uiLanguage="fr" currentPreset="Worn Cassette")";
const std::string rootEnd = R"(<PARAM id="MIX" value="12.0"/></Parameters>)";

// A text made of a head, as many pieces as fit and a tail; `piece` appends the i-th piece.
struct Pattern
{
    std::string head;
    std::function<void (std::string&, int)> piece;
    std::string tail;
};

// Appends whole pieces while head, pieces and tail stay within `bytes`; the result is often a
// little shorter and is longer only if head and tail alone are.
std::string filled (const Pattern& pattern, size_t bytes)
{
    const auto fixed = pattern.head.size() + pattern.tail.size();
    // The limit for head and pieces together. With 100 bytes, a head of 30 and a tail of 20 it is
    // 80: seven pieces of 7 bytes reach 79, an eighth would not fit, and the text ends up 99 long.
    // When head and tail already fill the size, the limit is the head alone and no piece is added.
    const auto budget = bytes > fixed ? bytes - pattern.tail.size() : pattern.head.size();
    std::string text = pattern.head, piece;
    text.reserve (bytes);

    // Ends only because the text grows, so a pattern's piece must not stay empty.
    for (int i = 0;; ++i)
    {
        piece.clear();
        pattern.piece (piece, i);

        if (text.size() + piece.size() > budget)
            break;

        text += piece;
    }

    return text + pattern.tail;
}

// Short names, different for every variant, in descending order: every new one sorts before all
// the names made before it, those of earlier variants included, the worst order for a sorted
// table. The prefix (a letter) stays; a letter for the variant and four base-62 digits follow.
std::string descendingName (const char* prefix, int variant, int i)
{
    // In ASCII order, so comparing two names as text gives the same result as comparing their
    // numbers.
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int largest = 62 * 62 * 62 * 62 - 1;
    std::string name = prefix;
    // Variant 0 gets z, variant 1 gets y and so on; after 26 variants the letters repeat.
    name += (char) ('z' - variant % 26);

    // Counts down from 62^4 - 1 = 14776335. With prefix "p" and variant 0, i = 0 gives "pzzzzz"
    // and i = 1 gives "pzzzzy". The length is the same for every i, which the record shapes rely
    // on to work out how many names fit. Names repeat after 14776335 of them.
    for (int value = largest - i % largest, place = 62 * 62 * 62; place > 0; place /= 62)
        name += digits[(value / place) % 62];

    return name;
}

// The same piece each time, whatever its index. `repeated` below is different: it builds one
// longer text at once, for a piece that is itself made of repeats.
std::function<void (std::string&, int)> repeat (std::string piece)
{
    return [piece] (std::string& out, int) { out += piece; };
}

std::string repeated (const std::string& piece, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

// XML shapes: the repeated part among the root's children, among its attributes or in a
// document type before it.
Pattern amongChildren (std::function<void (std::string&, int)> piece)
{
    return { declaration + rootStart + ">", std::move (piece), rootEnd };
}

Pattern amongRootAttributes (const std::string& before, std::function<void (std::string&, int)> piece, const std::string& after)
{
    // The pieces land inside the root's start tag, so `before` must bring its own space and
    // opening quote, as in ' pad="', and `after` the closing quote.
    return { declaration + rootStart + before, std::move (piece), after + ">" + rootEnd };
}

Pattern inParameterValue (std::function<void (std::string&, int)> piece)
{
    // The value starts as "0." so that digits put in as pieces make one very long decimal number.
    return { declaration + rootStart + R"(><PARAM id="CD_PROB" value="0.)", std::move (piece), "\"/>" + rootEnd };
}

Pattern inDocumentType (const std::string& before, std::function<void (std::string&, int)> piece, const std::string& after,
                        const std::string& rootContent)
{
    // `after` completes a declaration left open by `before`; the root follows, and rootContent can
    // refer to what was declared.
    return { declaration + "<!DOCTYPE Parameters [" + before, std::move (piece),
             after + "]>" + rootStart + ">" + rootContent + rootEnd };
}

Pattern afterDocumentType (const std::string& declarations, const std::string& before, std::function<void (std::string&, int)> piece,
                           const std::string& after)
{
    // Here `before` starts inside the root's start tag. It is either ">" to put the pieces in the
    // text, or an attribute's opening, in which case `after` must close both the quote and the
    // tag.
    return { declaration + "<!DOCTYPE Parameters [" + declarations + "]>" + rootStart + before, std::move (piece), after + rootEnd };
}

Shape xmlShape (const char* name, std::function<Pattern (int variant)> pattern)
{
    // The framing is taken off first, so that the finished block, not just its text, keeps to
    // `bytes`. The pattern is made anew on each call because its names depend on the variant.
    return { name, Place::block, [pattern] (size_t bytes, int variant)
             {
                 return blockOf (filled (pattern (variant), bytes > blockFraming ? bytes - blockFraming : 0));
             } };
}

//==============================================================================
// The value-tree stream the client's private data is written in, byte by byte.
struct TreeWriter
{
    juce::MemoryOutputStream out;

    // Starts a tree. The caller must then write exactly numProperties properties, each a name and
    // a value, then children() and that many trees. The format has no end marks, so a wrong count
    // would make a reader take the following bytes for something else.
    void tree (const std::string& type, int numProperties)
    {
        name (type);
        out.writeCompressedInt (numProperties);
    }

    void name (const std::string& text)
    {
        // Names end at the zero byte, so the text must not contain one.
        out.write (text.data(), text.size());
        out.writeByte (0);
    }

    void children (int count) { out.writeCompressedInt (count); }

    void bypass() // the last property of each record shape: Bypass on
    {
        name ("Bypass");
        // writeToStream adds the value's length and type marker itself; the bulk values are put
        // together by hand instead.
        juce::var (true).writeToStream (out);
    }

    juce::MemoryBlock finish() { return out.getMemoryBlock(); }
};

constexpr size_t recordRoom = 64; // what a record shape needs besides its bulk

juce::MemoryBlock recordWithValue (size_t bytes, char marker, char fill)
{
    TreeWriter writer;
    // Two properties: the bulky "p" and Bypass.
    writer.tree ("JUCEPrivateData", 2);
    writer.name ("p");
    const auto size = bytes > recordRoom ? bytes - recordRoom : 1;
    // The stored length counts the marker byte as well as the content, hence the + 1.
    writer.out.writeCompressedInt ((int) size + 1);
    writer.out.writeByte (marker);
    writer.out.writeRepeatedByte ((juce::uint8) fill, size);
    writer.bypass();
    writer.children (0);
    return writer.finish();
}

juce::MemoryBlock recordWithArray (size_t bytes, int)
{
    // Each element is a value of no bytes: one byte of the stream.
    TreeWriter writer;
    writer.tree ("JUCEPrivateData", 2);
    writer.name ("p");
    // Kept at 1 or more, so a very small `bytes` gives a record larger than asked for rather than
    // an empty array.
    const auto count = bytes > recordRoom ? bytes - recordRoom : 1;
    // Written to a stream of its own because its length has to stand in front of it.
    juce::MemoryOutputStream array;
    array.writeCompressedInt ((int) count);
    // A zero byte is a compressed 0, meaning a value of length 0, so a single byte of input makes
    // the reader create a whole element.
    array.writeRepeatedByte (0, count);
    writer.out.writeCompressedInt ((int) array.getDataSize() + 1);
    writer.out.writeByte (7); // the array marker
    writer.out << array;
    writer.bypass();
    writer.children (0);
    return writer.finish();
}

juce::MemoryBlock recordWithNestedArrays (size_t bytes, int)
{
    // One array of arrays, each nested 200 deep with a value of no bytes at the bottom.
    constexpr int depth = 200;
    // Each level takes 5 bytes: two for the size, one for the marker and two for the element
    // count, as a compressed number other than 0 has a length byte in front. The final 1 is the
    // empty value at the bottom. That is 1001 bytes per nest, so 64 KiB holds (65536 - 64) / 1001
    // = 65 of them.
    constexpr size_t bytesPerNest = depth * 5 + 1;
    const auto count = (int) juce::jmax ((size_t) 1, (bytes > recordRoom ? bytes - recordRoom : 0) / bytesPerNest);
    juce::MemoryOutputStream array;
    array.writeCompressedInt (count);

    for (int n = 0; n < count; ++n)
    {
        for (int level = 0; level < depth; ++level)
        {
            array.writeCompressedInt (3); // the reader only checks that a size is positive
            array.writeByte (7);
            // One element, which is the next level down or, on the last level, the empty value
            // written after the loop.
            array.writeCompressedInt (1);
        }

        array.writeByte (0);
    }

    TreeWriter writer;
    writer.tree ("JUCEPrivateData", 2);
    writer.name ("p");
    writer.out.writeCompressedInt ((int) array.getDataSize() + 1);
    writer.out.writeByte (7);
    writer.out << array;
    writer.bypass();
    writer.children (0);
    return writer.finish();
}

// Properties of names never used before, each with a value of no bytes.
int namesThatFit (size_t bytes, size_t bytesPerName)
{
    // At least one item even when the size leaves no room. Despite the name it also counts trees
    // and chains, with the bytes for one of them passed in.
    return (int) juce::jmax ((size_t) 1, (bytes > recordRoom ? bytes - recordRoom : 0) / bytesPerName);
}

juce::MemoryBlock recordWithDistinctPropertyNames (size_t bytes, int variant)
{
    // The 2 covers the zero byte ending the name and the one byte of its empty value. A name has 6
    // characters, so an item takes 8 bytes and 64 KiB holds 65472 / 8 = 8184 names.
    const auto count = namesThatFit (bytes, descendingName ("p", variant, 0).size() + 2);
    TreeWriter writer;
    // One more than the generated names, for Bypass at the end.
    writer.tree ("JUCEPrivateData", count + 1);

    for (int i = 0; i < count; ++i)
    {
        writer.name (descendingName ("p", variant, i));
        writer.out.writeCompressedInt (0);
    }

    writer.bypass();
    writer.children (0);
    return writer.finish();
}

juce::MemoryBlock recordWithDistinctNamesInTrees (size_t bytes, int variant)
{
    // As many names as a tree may hold (4,096) in each child, every name new.
    constexpr int perTree = 4096;
    const auto count = namesThatFit (bytes, descendingName ("p", variant, 0).size() + 2);
    // Rounded up so that a partly filled last tree is counted: 8184 names need 2 trees, the first
    // with 4096 and the second with 4088.
    const auto trees = (count + perTree - 1) / perTree;
    TreeWriter writer;
    writer.tree ("JUCEPrivateData", 1);
    // A tree's properties come before its children in the stream, so Bypass is written here and
    // not at the end as in the flat records.
    writer.bypass();
    writer.children (trees);

    // `i` runs on from tree to tree while `p` starts again in each, which keeps every name in the
    // record different.
    for (int t = 0, i = 0; t < trees; ++t)
    {
        const auto inThisTree = juce::jmin (perTree, count - i);
        writer.tree ("t", inThisTree);

        for (int p = 0; p < inThisTree; ++p, ++i)
        {
            writer.name (descendingName ("p", variant, i));
            writer.out.writeCompressedInt (0);
        }

        writer.children (0);
    }

    return writer.finish();
}

juce::MemoryBlock recordWithDistinctTreeTypes (size_t bytes, int variant)
{
    // The 3 is the zero byte after the type, one byte for no properties and one for no children.
    // With 6-character types that is 9 bytes a tree, or 7274 trees in 64 KiB.
    const auto count = namesThatFit (bytes, descendingName ("t", variant, 0).size() + 3);
    TreeWriter writer;
    writer.tree ("JUCEPrivateData", 1);
    writer.bypass();
    writer.children (count);

    for (int i = 0; i < count; ++i)
    {
        writer.tree (descendingName ("t", variant, i), 0);
        writer.children (0);
    }

    return writer.finish();
}

juce::MemoryBlock recordWithDeepTrees (size_t bytes, int)
{
    // Chains of trees 255 deep, one after another.
    constexpr int depth = 255;
    const auto chains = namesThatFit (bytes, depth * 4);
    TreeWriter writer;
    writer.tree ("JUCEPrivateData", 1);
    writer.bypass();
    writer.children (chains);

    for (int c = 0; c < chains; ++c)
    {
        // Starts at 1 because the root is the first level: 254 trees follow below it, which makes
        // 255 in all.
        for (int level = 1; level < depth; ++level)
        {
            writer.tree ("t", 0);
            // Each tree announces one child, the next one written; the last, at level 254,
            // announces none and so ends the chain.
            writer.children (level + 1 < depth ? 1 : 0);
        }
    }

    return writer.finish();
}

juce::MemoryBlock recordWithLongName (size_t bytes, int variant)
{
    TreeWriter writer;
    writer.tree ("JUCEPrivateData", 2);
    // The variant's number stands in front, so names of different variants differ from their first
    // characters on although the rest is the same run of letters.
    writer.name (std::to_string (variant) + std::string (bytes > recordRoom ? bytes - recordRoom : 1, 'n'));
    writer.out.writeCompressedInt (0);
    writer.bypass();
    writer.children (0);
    return writer.finish();
}

//==============================================================================
using Piece = std::function<void (std::string&, int)>;

Piece distinct (const char* before, const char* prefix, int variant, const char* after)
{
    // Captures the pointers, not copies of the texts, so the arguments must outlive the returned
    // function; the shapes pass string literals. With "<", "e", variant 0 and "/>" the first
    // pieces are "<ezzzzz/>" and "<ezzzzy/>".
    return [=] (std::string& out, int i) { out += before + descendingName (prefix, variant, i) + after; };
}

// The order here is the order in which --list and the table show the shapes, and find() looks them
// up by these names. The entries hold functions only, so the list stays small whatever sizes are
// asked for.
const std::vector<Shape> shapeList = {
    // The plain state, grown with what a state may hold between its elements.
    xmlShape ("whitespace", [] (int) { return amongChildren (repeat ("  \n\t")); }),
    xmlShape ("parameter-entries", [] (int) { return amongChildren (repeat (R"(<PARAM id="MIX" value="12.0"/>)")); }),
    xmlShape ("unknown-parameter-entries", [] (int v) { return amongChildren (distinct ("<PARAM id=\"", "P", v, "\" value=\"1.0\"/>")); }),
    xmlShape ("comments", [] (int) { return amongChildren (repeat ("<!-- c -->")); }),
    xmlShape ("processing-instructions", [] (int) { return amongChildren (repeat ("<?pi x?>")); }),
    xmlShape ("character-data-sections", [] (int) { return amongChildren (repeat ("<![CDATA[x]]>")); }),
    xmlShape ("nesting", [] (int) { return amongChildren (repeat (repeated ("<a>", 255) + repeated ("</a>", 255))); }),
    xmlShape ("long-text", [] (int) { return amongChildren (repeat ("text ")); }),
    xmlShape ("long-number", [] (int) { return inParameterValue (repeat ("12345678")); }),
    xmlShape ("long-attribute-value", [] (int) { return amongRootAttributes (" pad=\"", repeat ("xxxxxxxx"), "\""); }),
    xmlShape ("long-attribute-name", [] (int v) { return amongRootAttributes (" a" + std::to_string (v), repeat ("nnnnnnnn"), "=\"1\""); }),
    xmlShape ("long-element-name", [] (int v) { return Pattern { declaration + rootStart + "><e" + std::to_string (v), repeat ("nnnnnnnn"), "/>" + rootEnd }; }),
    // Names never used before, in descending order.
    xmlShape ("distinct-attribute-names", [] (int v) { return amongRootAttributes ("", distinct (" ", "a", v, "=\"\""), ""); }),
    xmlShape ("distinct-attribute-names-of-children", [] (int v) { return amongChildren ([v] (std::string& out, int i)
    {
        // Each piece is one element with 64 attributes, 644 bytes long. Numbering them i * 64 + a
        // carries the names on from one element to the next: the second element starts with name
        // 64, so none is used twice.
        out += "<e";
        for (int a = 0; a < 64; ++a)
            out += " " + descendingName ("a", v, i * 64 + a) + "=\"\"";
        out += "/>";
    }); }),
    xmlShape ("distinct-element-names", [] (int v) { return amongChildren (distinct ("<", "e", v, "/>")); }),
    // Escapes and character references in attribute values and in text.
    xmlShape ("escapes-in-attribute", [] (int) { return amongRootAttributes (" x=\"", repeat ("a&lt;"), "\""); }),
    xmlShape ("escapes-in-text", [] (int) { return amongChildren (repeat ("a&lt;")); }),
    xmlShape ("escapes-in-parameter-value", [] (int) { return inParameterValue (repeat ("&#49;&#x32;")); }),
    xmlShape ("character-references-in-attribute", [] (int) { return amongRootAttributes (" x=\"", repeat ("&#65;&#x10FFFF;"), "\""); }),
    xmlShape ("character-references-in-text", [] (int) { return amongChildren (repeat ("&#65;&#x10FFFF;")); }),
    // A document type: entities, their references and their declarations.
    xmlShape ("entity-of-many-references", [] (int) { return inDocumentType (R"(<!ENTITY z "x"> <!ENTITY a ")", repeat ("&z;"), "\">", "&a;"); }),
    xmlShape ("entity-references-in-text", [] (int) { return afterDocumentType (R"(<!ENTITY z "x">)", ">", repeat ("&z;"), ""); }),
    xmlShape ("entity-references-in-attribute", [] (int) { return afterDocumentType (R"(<!ENTITY z "x">)", " x=\"", repeat ("&z;"), "\">"); }),
    xmlShape ("entity-declarations", [] (int v) { return inDocumentType ("", distinct ("<!ENTITY ", "e", v, " \"x\"> "), "",
                                                                       "&" + descendingName ("e", v, 0) + ";"); }),
    xmlShape ("parameter-entity-references", [] (int) { return inDocumentType (R"(<!ENTITY % p "x"> <!ENTITY z "x">)", repeat (" %p;"), "", "&z;"); }),
    // The client's private record.
    { "record-binary-value", Place::privateRecord, [] (size_t bytes, int) { return recordWithValue (bytes, 8, 'b'); } },
    { "record-text-value", Place::privateRecord, [] (size_t bytes, int) { return recordWithValue (bytes, 5, 't'); } },
    { "record-array", Place::privateRecord, recordWithArray },
    { "record-nested-arrays", Place::privateRecord, recordWithNestedArrays },
    { "record-distinct-property-names", Place::privateRecord, recordWithDistinctPropertyNames },
    { "record-distinct-names-in-trees", Place::privateRecord, recordWithDistinctNamesInTrees },
    { "record-distinct-tree-types", Place::privateRecord, recordWithDistinctTreeTypes },
    { "record-deep-trees", Place::privateRecord, recordWithDeepTrees },
    { "record-long-name", Place::privateRecord, recordWithLongName },
};
} // namespace

const std::vector<Shape>& all()
{
    return shapeList;
}

// The name must match exactly, including case. The pointer leads into the constant list and stays
// valid; an unknown name gives null.
const Shape* find (const juce::String& name)
{
    for (const auto& shape : shapeList)
        if (name == shape.name)
            return &shape;

    return nullptr;
}

juce::MemoryBlock blockOf (const std::string& xmlText)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) blockMagic);
    // The length counts the text only, not the zero byte that follows it. It is stored as a 32-bit
    // int, so the text has to stay below 2 GiB.
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string plainStateXml()
{
    return declaration + rootStart + ">" + rootEnd;
}

juce::MemoryBlock plainPrivateData()
{
    juce::MemoryOutputStream out;
    // Written by the framework's own ValueTree, not by TreeWriter, since this record has nothing
    // unusual in it.
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", false, nullptr);
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock componentStream (const juce::MemoryBlock& block, const juce::MemoryBlock& privateData)
{
    juce::MemoryOutputStream out;
    out << block;
    out.writeInt64 (0);
    out << privateData;
    // The size comes after the record and the identifier last of all, so the record is found by
    // working back from the end of the stream: identifier, then size, then that many bytes.
    // Changing the order or adding anything behind it would hide the record.
    out.writeInt64 ((juce::int64) privateData.getSize());
    // Written without a zero byte at the end, so these characters are the stream's last bytes.
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

juce::MemoryBlock streamOf (const Shape& shape, size_t bytes, int variant)
{
    // `bytes` applies to the shape's own part. The whole stream is somewhat longer, by the plain
    // other part and the fields componentStream adds.
    if (shape.place == Place::block)
        return componentStream (shape.make (bytes, variant), plainPrivateData());

    return componentStream (blockOf (plainStateXml()), shape.make (bytes, variant));
}

// Returns true only if the component took the state; a plug-in that is not VST3, or gives no
// component, leaves it false.
bool setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& stream)
{
    struct ComponentSetter : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            if (auto* component = client.getIComponentPtr())
            {
                // Over the bytes in place: a host's stream of its project file, read and sized.
                Steinberg::MemoryStream input (const_cast<void*> (stream.getData()), (Steinberg::TSize) stream.getSize());
                accepted = component->setState (&input) == Steinberg::kResultTrue;
            }
        }

        explicit ComponentSetter (const juce::MemoryBlock& s) : stream (s) {}

        // A reference, not a copy, which is enough because the visitor lives no longer than this
        // call.
        const juce::MemoryBlock& stream;
        bool accepted = false;
    };

    ComponentSetter setter (stream);
    // Calls the visitor before it returns, so `accepted` is already settled on the next line.
    plugin.getExtensions (setter);
    return setter.accepted;
}
} // namespace stateshapes
