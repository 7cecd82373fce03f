#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "AllocationCounter.h"
#include "TimeLimit.h"

// The framework's readers for JSON, XML and value-tree streams meet text and bytes from preset
// files and hosts' saved projects. Each case here fails on the framework as shipped: the reader
// recursed without bound (a stack overflow on a few kilobytes), overflowed an integer, or
// reserved memory by a count it read.
namespace
{
using juce::String;

constexpr int timeLimitSeconds = 120;

String repeated (const char* piece, int count)
{
    juce::MemoryOutputStream out;

    for (int i = 0; i < count; ++i)
        out << piece;

    return out.toString();
}

String nestedJsonArrays (int depth) { return repeated ("[", depth) + repeated ("]", depth); }

String nestedJsonObjects (int depth) { return repeated ("{\"a\": ", depth - 1) + "{}" + repeated ("}", depth - 1); }

String nestedXml (int depth)
{
    return "<?xml version=\"1.0\"?> " + repeated ("<a>", depth) + "x" + repeated ("</a>", depth);
}

int jsonDepth (const juce::var& value)
{
    if (auto* array = value.getArray())
        return 1 + (array->isEmpty() ? 0 : jsonDepth (array->getReference (0)));

    if (auto* object = value.getDynamicObject())
        return 1 + (object->getProperties().isEmpty() ? 0 : jsonDepth (object->getProperties().getValueAt (0)));

    return 0;
}

int xmlDepth (const juce::XmlElement& element)
{
    auto* child = element.getFirstChildElement();
    return 1 + (child != nullptr && ! child->isTextElement() ? xmlDepth (*child) : 0);
}

struct NestingCase
{
    int depth;
    bool accepted;
};

// 256 levels are read; anything deeper is an error, up to depths that overflowed the stack.
const NestingCase nestingCases[] = { { 1, true }, { 255, true }, { 256, true }, { 257, false },
                                     { 1000, false }, { 10000, false }, { 100000, false } };
} // namespace

TEST (FrameworkJson, NestingBeyond256LevelsIsAParseError)
{
    for (const auto& nesting : nestingCases)
    {
        for (const auto* kind : { "arrays", "objects" })
        {
            const auto what = String (kind) + " nested " + String (nesting.depth) + " deep";
            SCOPED_TRACE (what);
            const TimeLimit limit (what.toStdString(), timeLimitSeconds);
            const auto text = String (kind) == "arrays" ? nestedJsonArrays (nesting.depth) : nestedJsonObjects (nesting.depth);

            juce::var parsed;
            const auto result = juce::JSON::parse (text, parsed);

            EXPECT_EQ (result.wasOk(), nesting.accepted) << result.getErrorMessage();

            if (nesting.accepted)
            {
                EXPECT_EQ (jsonDepth (parsed), nesting.depth);
            }
            else
            {
                EXPECT_TRUE (parsed.isVoid());
            }
        }
    }
}

// Integers longer than an int64 saturate at its largest magnitude rather than wrapping round
// (signed overflow, which the undefined-behaviour sanitizer reports).
TEST (FrameworkJson, LongIntegersSaturate)
{
    constexpr auto largest = std::numeric_limits<juce::int64>::max();

    struct IntegerCase
    {
        const char* text;
        juce::int64 expected;
    };

    const IntegerCase integers[] = {
        { "42", 42 },
        { "-42", -42 },
        { "9223372036854775807", largest },
        { "9223372036854775808", largest },
        { "12345678901234567890", largest },
        { "123456789012345678901234567890", largest },
        { "-12345678901234567890", -largest },
        { "99999999999999999999999999999999999999999999999999", largest },
    };

    for (const auto& integer : integers)
    {
        const auto parsed = juce::JSON::parse (String ("[") + integer.text + "]");
        ASSERT_TRUE (parsed.isArray()) << integer.text;
        EXPECT_EQ ((juce::int64) parsed[0], integer.expected) << integer.text;
    }
}

// A minus sign must be followed by a digit (spaces between are allowed, as ever). Whatever else
// came next was read as a digit: "-+4444..." became a negative run of digits that overflowed an
// int64 (signed overflow, found by fuzzing the page's messages).
TEST (FrameworkJson, AMinusSignNotFollowedByADigitIsASyntaxError)
{
    for (const auto* text : { "[-+4444444444444444444444444]", "[-+1]", "[-a]", "[-.5]", "[-]", "[- ]", "-" })
    {
        SCOPED_TRACE (text);
        juce::var result;
        EXPECT_TRUE (juce::JSON::parse (text, result).failed());
    }

    for (const auto* text : { "[-1]", "[- 1]", "[-0.5]" })
    {
        SCOPED_TRACE (text);
        juce::var result;
        ASSERT_TRUE (juce::JSON::parse (text, result).wasOk());
        EXPECT_LT ((double) result[0], 0.0);
    }
}

TEST (FrameworkXml, NestingBeyond256LevelsIsAParseError)
{
    for (const auto& nesting : nestingCases)
    {
        const auto what = "XML nested " + String (nesting.depth) + " deep";
        SCOPED_TRACE (what);
        const TimeLimit limit (what.toStdString(), timeLimitSeconds);

        juce::XmlDocument document (nestedXml (nesting.depth));
        const auto element = document.getDocumentElement();

        EXPECT_EQ (element != nullptr, nesting.accepted) << document.getLastParseError();

        if (element != nullptr)
        {
            EXPECT_EQ (xmlDepth (*element), nesting.depth);
        }
    }
}

namespace
{
struct MarkupCase
{
    const char* what;
    String document;
    const char* text; // the text the element holds, or nullptr when the document is an error
};

std::unique_ptr<juce::XmlElement> parseWithinTimeLimit (const String& what, const String& document, String& error)
{
    const TimeLimit limit (what.toStdString(), timeLimitSeconds);
    juce::XmlDocument parser (document);
    auto element = parser.getDocumentElement();
    error = parser.getLastParseError();
    return element;
}

void expectParsedAs (const MarkupCase& markup)
{
    SCOPED_TRACE (markup.what);
    String error;
    const auto element = parseWithinTimeLimit (markup.what, markup.document, error);

    if (markup.text == nullptr)
    {
        EXPECT_EQ (element, nullptr);
        return;
    }

    ASSERT_NE (element, nullptr) << error;
    EXPECT_EQ (element->getAllSubText(), String::fromUTF8 (markup.text));
}
} // namespace

// A processing instruction followed by anything but a tag sent the reader back to the same place
// for ever; an instruction is now skipped wherever it stands, like a comment.
TEST (FrameworkXml, AProcessingInstructionBeforeTextIsSkipped)
{
    const MarkupCase cases[] = {
        { "instruction, then text", "<a><?pi x?>t</a>", "t" },
        { "empty instruction, then text", "<a><?pi?>ttext</a>", "ttext" },
        { "instruction, then its own end marker", "<a><?pi x?>?></a>", "?>" },
        { "instruction, then a reference", "<a><?pi x?>&#x41;</a>", "A" },
        { "after an element", "<a><b/><?pi x?>t<c/></a>", "t" },
        { "text, instruction, text", "<a>x<?pi?>y</a>", "xy" },
        { "two instructions, then text", "<a><?p?> <?q?>t</a>", " t" },
        { "comment, instruction, text", "<a><!-- c --><?pi?>t</a>", "t" },
        { "instruction left open after text", "<a>x<?pi</a>", nullptr },
        { "instruction left open before text", "<a><?pi x", nullptr },
    };

    for (const auto& markup : cases)
        expectParsedAs (markup);
}

namespace
{
// The framework reads a document type's declarations as words apart from one another.
String doctype (const String& declarations) { return "<!DOCTYPE a [" + declarations + "]>"; }
} // namespace

// Entities still expand as declared, within entities too, while what they may expand to is
// bounded: self-reference, mutual reference and exponential expansion end with an error.
TEST (FrameworkXml, EntitiesExpandAsDeclaredWithinBounds)
{
    const auto laughs = doctype (R"(<!ENTITY a "xxxxxxxxxx"> <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"> )"
                                 R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"> <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"> )"
                                 R"(<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;"> <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"> )"
                                 R"(<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;"> <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">)");
    const MarkupCase cases[] = {
        { "a declared entity", doctype (R"(<!ENTITY e "hello">)") + "<a>&e;, &e;</a>", "hello, hello" },
        { "the first of two declarations", doctype (R"(<!ENTITY e "one"> <!ENTITY e "two">)") + "<a>&e;</a>", "one" },
        { "references within an entity", doctype (R"(<!ENTITY w "world"> <!ENTITY e "hello &w; &amp; &#x41;">)") + "<a>&e;</a>", "hello world & A" },
        { "text before a reference within an entity", doctype (R"(<!ENTITY x "X"> <!ENTITY e "abc;&x;">)") + "<a>&e;</a>", "abc;X" },
        { "an entity in an attribute", doctype (R"(<!ENTITY e "v">)") + R"(<a b="&e;">t</a>)", "t" },
        { "an entity that is markup", doctype (R"(<!ENTITY e "<b>inner</b>">)") + "<a>&e;</a>", "inner" },
        { "an undeclared entity stands for its name", "<a>&nothing;</a>", "nothing" },
        { "an entity that refers to itself", doctype (R"(<!ENTITY e "&e;">)") + "<a>&e;</a>", nullptr },
        { "two entities that refer to each other", doctype (R"(<!ENTITY e "&f;"> <!ENTITY f "&e;">)") + "<a>&e;</a>", nullptr },
        { "markup that refers to itself twice", doctype (R"(<!ENTITY e "<b>&e;&e;</b>">)") + "<a>&e;</a>", nullptr },
        { "a billion laughs", laughs + "<a>&h;</a>", nullptr },
        { "an error, then a warning", doctype (R"(<!ENTITY e "a&b">)") + "<a>&e;&undeclared;</a>", nullptr },
    };

    for (const auto& markup : cases)
        expectParsedAs (markup);
}

// Each of these took time that grew with the square of its length: minutes at these sizes. They
// end at once now, read or refused.
TEST (FrameworkXml, TextOfAnyShapeIsReadInLinearTime)
{
    const auto declarations = [] (const char* format, int count)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < count; ++i)
            out << String (format).replace ("N", String (i));

        return out.toString();
    };

    const MarkupCase cases[] = {
        { "ampersands without a semicolon", "<a>" + repeated ("& ", 1000000) + "</a>", nullptr },
        { "many declarations, each reference to the last", doctype (declarations (R"(<!ENTITY eN "N"> )", 100000)) + "<a>" + repeated ("&e99999;", 100000) + "</a>", "" },
        { "many references to an undeclared parameter entity", doctype (R"(<!ENTITY e "x">)" + repeated (" %q;", 200000)) + "<a>&e;</a>", "" },
        { "a long parameter entity referenced often", doctype ("<!ENTITY % p \"" + repeated ("x ", 20000) + "\">" + repeated (" %p;", 20000)) + "<a>&e;</a>", nullptr },
    };

    for (const auto& markup : cases)
    {
        SCOPED_TRACE (markup.what);
        String error;
        const auto element = parseWithinTimeLimit (markup.what, markup.document, error);
        EXPECT_EQ (element != nullptr, markup.text != nullptr) << error;
    }
}

// A numeric reference cut off by the end of the text stops there instead of stepping past it.
TEST (FrameworkXml, ANumericReferenceAtTheEndOfTheTextIsAnError)
{
    const MarkupCase cases[] = {
        { "hexadecimal, in text", "<a>&#x", nullptr },
        { "hexadecimal digits, in text", "<a>&#x4", nullptr },
        { "hexadecimal, in an attribute", "<a b=\"&#x", nullptr },
        { "decimal, in an attribute", "<a b=\"&#6", nullptr },
        { "hexadecimal, then markup", "<a>&#x4<b/>t</a>", "\x04t" },
    };

    for (const auto& markup : cases)
        expectParsedAs (markup);
}

//==============================================================================
namespace
{
// Value-tree streams written by hand, byte by byte, so that their counts can lie and their depth
// can be far beyond what the framework's own recursive writer could produce.
void writeTreeHeader (juce::MemoryOutputStream& out, int numProperties)
{
    out.writeString ("t");
    out.writeCompressedInt (numProperties);
}

juce::MemoryBlock nestedTreeStream (int depth)
{
    juce::MemoryOutputStream out;

    for (int level = 0; level < depth; ++level)
    {
        writeTreeHeader (out, 0);
        out.writeCompressedInt (level + 1 < depth ? 1 : 0);
    }

    return out.getMemoryBlock();
}

int treeDepth (const juce::ValueTree& tree)
{
    return tree.getNumChildren() == 0 ? 1 : 1 + treeDepth (tree.getChild (0));
}

// A tree that claims `claimed` children and then holds `present` real ones.
juce::MemoryBlock treeClaimingChildren (int claimed, int present)
{
    juce::MemoryOutputStream out;
    writeTreeHeader (out, 0);
    out.writeCompressedInt (claimed);

    for (int i = 0; i < present; ++i)
    {
        writeTreeHeader (out, 0);
        out.writeCompressedInt (0);
    }

    return out.getMemoryBlock();
}

// A tree with one property "p" whose value is written with the given variant bytes.
juce::MemoryBlock treeWithProperty (const juce::MemoryBlock& variantBytes)
{
    juce::MemoryOutputStream out;
    writeTreeHeader (out, 1);
    out.writeString ("p");
    out << variantBytes;
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock binaryVariantClaiming (int numBytes)
{
    juce::MemoryOutputStream out;
    out.writeCompressedInt (numBytes);
    out.writeByte (8); // the binary marker
    out.writeByte (1);
    return out.getMemoryBlock();
}

juce::MemoryBlock nestedArrayVariant (int depth)
{
    juce::MemoryOutputStream out;

    for (int level = 0; level < depth; ++level)
    {
        out.writeCompressedInt (1 + 2); // marker and a count: the size is only checked for being positive
        out.writeByte (7);              // the array marker
        out.writeCompressedInt (1);
    }

    out.writeCompressedInt (1);
    out.writeByte (2); // true
    return out.getMemoryBlock();
}

juce::ValueTree readTree (const juce::MemoryBlock& bytes)
{
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

juce::ValueTree readTreeCountingAllocations (const juce::MemoryBlock& bytes, size_t& largestAllocation)
{
    AllocationCounter::clear();
    juce::ValueTree tree;

    {
        const AllocationCounter::Guard counting;
        tree = readTree (bytes);
    }

    largestAllocation = AllocationCounter::counted().largestAllocation;
    return tree;
}

constexpr size_t allocationBound = 1 << 20;
} // namespace

TEST (FrameworkValueTree, StreamsNestedBeyond256LevelsAreRefusedWhole)
{
    for (const auto& nesting : nestingCases)
    {
        const auto what = "value tree nested " + String (nesting.depth) + " deep";
        SCOPED_TRACE (what);
        const TimeLimit limit (what.toStdString(), timeLimitSeconds);

        const auto tree = readTree (nestedTreeStream (nesting.depth));
        EXPECT_EQ (tree.isValid(), nesting.accepted);

        if (tree.isValid())
        {
            EXPECT_EQ (treeDepth (tree), nesting.depth);
        }
    }
}

TEST (FrameworkValueTree, CountsInTheStreamReserveNoMoreThanTheBytesLeft)
{
    struct CountCase
    {
        const char* what;
        juce::MemoryBlock bytes;
        int expectedChildren;
    };

    const CountCase cases[] = {
        { "2^31 - 1 children claimed, 3 present", treeClaimingChildren (std::numeric_limits<int>::max(), 3), 3 },
        { "100,000,000 children claimed, none present", treeClaimingChildren (100000000, 0), 0 },
        { "3 children claimed, 3 present", treeClaimingChildren (3, 3), 3 },
        { "a 2 GB binary property in a few bytes", treeWithProperty (binaryVariantClaiming (std::numeric_limits<int>::max())), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TimeLimit limit (c.what, timeLimitSeconds);

        size_t largest = 0;
        const auto tree = readTreeCountingAllocations (c.bytes, largest);

        EXPECT_TRUE (tree.isValid());
        EXPECT_EQ (tree.getNumChildren(), c.expectedChildren);
        EXPECT_LT (largest, allocationBound);
    }
}

TEST (FrameworkValueTree, ArrayPropertiesNestedTooDeeplyStopAtTheLimit)
{
    for (const auto depth : { 10, 256, 100000 })
    {
        SCOPED_TRACE (depth);
        const TimeLimit limit ("array property nested " + std::to_string (depth), timeLimitSeconds);

        const auto tree = readTree (treeWithProperty (nestedArrayVariant (depth)));
        ASSERT_TRUE (tree.isValid());

        auto levels = 0;

        for (auto value = tree.getProperty ("p"); value.isArray() && value.size() == 1; value = value[0])
            ++levels;

        EXPECT_EQ (levels, juce::jmin (depth, 256));
    }
}

namespace
{
// A tree whose children each hold `propertiesPerTree` properties of names never used before.
juce::MemoryBlock treeWithManyProperties (int children, int propertiesPerTree)
{
    juce::MemoryOutputStream out;
    const auto writeTree = [&] (int index, int numChildren)
    {
        writeTreeHeader (out, propertiesPerTree);

        for (int i = 0; i < propertiesPerTree; ++i)
        {
            out.writeString ("p" + String (index) + "_" + String (i));
            juce::var (i).writeToStream (out);
        }

        out.writeCompressedInt (numChildren);
    };

    writeTree (0, children);

    for (int child = 1; child <= children; ++child)
        writeTree (child, 0);

    return out.getMemoryBlock();
}
} // namespace

// Setting each property looks through those before it and every new name joins the string pool:
// 1,000,000 properties took hours. Trees with more than 4,096 properties, or streams with more
// than 65,536 trees and properties in all, are refused at once; smaller ones read as before.
TEST (FrameworkValueTree, StreamsWithTooManyPropertiesAreRefusedWhole)
{
    struct Case
    {
        int children, propertiesPerTree;
        bool accepted;
    };

    const Case cases[] = {
        { 0, 4096, true }, { 0, 4097, false }, { 0, 1000000, false },
        { 14, 4096, true }, { 16, 4096, false }, { 500, 4000, false }, { 200000, 1, false },
    };

    for (const auto& c : cases)
    {
        const auto what = std::to_string (c.children) + " children of " + std::to_string (c.propertiesPerTree) + " properties";
        SCOPED_TRACE (what);
        const TimeLimit limit (what, timeLimitSeconds);
        const auto tree = readTree (treeWithManyProperties (c.children, c.propertiesPerTree));
        EXPECT_EQ (tree.isValid(), c.accepted);

        if (c.accepted)
        {
            EXPECT_EQ (tree.getNumProperties(), c.propertiesPerTree);
            EXPECT_EQ (tree.getNumChildren(), c.children);
        }
    }
}

//==============================================================================
namespace
{
struct Utf8Case
{
    const char* what;
    const char* bytes;
    bool valid;
};

const Utf8Case utf8Cases[] = {
    { "ASCII", "plain", true },
    { "a two-byte character", "caf\xc3\xa9", true },
    { "a three-byte character", "\xe2\x82\xac", true },
    { "a four-byte character", "\xf0\x9f\x98\x80", true },
    { "three lead bytes", "\xe0\xe0\xe0", false },
    { "a lead byte, then ASCII", "\xc3\x28", false },
    { "a four-byte lead, then ASCII", "\xf0\x28\x8c\x28", false },
    { "a lead byte at the end", "a\xe0", false },
    { "a four-byte lead at the end", "name\xf4", false },
    { "lead bytes before markup", "\xe0\xe0\xe0=1", false },
    { "stray continuation bytes", "VI\xbb\xa6L_POP", false },
    { "four continuation bytes", "a\x80\x80\x80\x80" "b", false },
    { "a lead byte with more continuation bytes than it announces", "\xc3\xa9\xa9x", false },
};
} // namespace

// Text that is not UTF-8 passed the framework's own check when a lead byte was followed by
// anything but continuation bytes; stepping through such text skipped as many bytes as the lead
// byte announced, over the terminating zero and on beyond the end of the text; and stepping back
// disagreed with stepping forward, so that the XML reader, stepping back one character after
// reading an ampersand, read the same text for ever (a saved state found by fuzzing).
TEST (FrameworkUtf8, OnlyWellFormedTextIsValidAndSteppingThroughAnyTextStopsAtItsEnd)
{
    for (const auto& c : utf8Cases)
    {
        SCOPED_TRACE (c.what);
        const auto length = (int) std::strlen (c.bytes);
        EXPECT_EQ (juce::CharPointer_UTF8::isValidString (c.bytes, length), c.valid);

        const auto* end = c.bytes + length;
        juce::CharPointer_UTF8 position (c.bytes);

        for (int steps = 0; ! position.isEmpty() && steps <= length; ++steps)
        {
            ++position;
            ASSERT_LE (position.getAddress(), end);
        }

        EXPECT_EQ (position.getAddress(), end);

        // Stepping back lands on every character stepping forward started at, in turn.
        std::vector<const char*> starts;
        for (juce::CharPointer_UTF8 forward (c.bytes); ! forward.isEmpty(); ++forward)
            starts.push_back (forward.getAddress());

        juce::CharPointer_UTF8 backward (c.bytes + length);
        for (auto start = starts.rbegin(); start != starts.rend(); ++start)
            EXPECT_EQ ((--backward).getAddress(), *start);

        // What the framework's text functions make of it stays within the text.
        const auto text = String::fromUTF8 (c.bytes, length);
        EXPECT_LE (text.fromFirstOccurrenceOf ("=", false, false).getNumBytesAsUTF8(), (size_t) length);
        EXPECT_LE (text.substring (1).getNumBytesAsUTF8(), (size_t) length);
    }
}

//==============================================================================
namespace
{
// Names in descending order: each new one sorts before all the others.
std::vector<String> descendingNames (int count)
{
    std::vector<String> names;

    for (int i = 0; i < count; ++i)
        names.push_back ("n" + String (9999999 - i));

    return names;
}

// Pools the names as text (the way the XML reader and the value-tree stream reader pool what they
// read), keeping every other one referenced, then collects the rest: the fastest of five runs.
double secondsToPoolAndCollect (const std::vector<String>& names)
{
    auto fastest = std::numeric_limits<double>::max();

    for (int run = 0; run < 5; ++run)
    {
        juce::StringPool pool;
        std::vector<String> referenced;
        referenced.reserve (names.size());
        const auto start = std::chrono::steady_clock::now();

        for (size_t i = 0; i < names.size(); ++i)
        {
            auto pooled = pool.getPooledString (names[i].toRawUTF8());

            if (i % 2 == 0)
                referenced.push_back (std::move (pooled));
        }

        pool.garbageCollect();
        fastest = std::min (fastest, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    return fastest;
}
} // namespace

// The string pool (every Identifier's name, every XML tag and attribute name read) kept its
// strings in a sorted array: each new string moved every string after it, and a collection moved
// them again for each one it removed, so that pooling many new names took time that grew with
// the square of their number and made every later name slower. Pooling and collecting 16 times as
// many names now takes at most 64 times as long (the tree's logarithm and the caches included),
// far below the square (256).
TEST (FrameworkStringPool, NewNamesArePooledAndCollectedInTimeInProportionToTheirNumber)
{
    const TimeLimit limit ("pooling names", timeLimitSeconds);
    const auto few = secondsToPoolAndCollect (descendingNames (4096));
    const auto many = secondsToPoolAndCollect (descendingNames (4096 * 16));
    EXPECT_LE (many, std::max (64.0 * few, 0.02)) << "4,096 names: " << few << " s, 65,536 names: " << many << " s";
}

// Equal text gives the same string whichever way it comes in, and a collection removes exactly
// the strings nothing else refers to.
TEST (FrameworkStringPool, EqualTextIsOneStringAndOnlyUnreferencedStringsAreCollected)
{
    juce::StringPool pool;
    const String text ("pooled");
    const auto first = pool.getPooledString ("pooled");

    EXPECT_EQ (pool.getPooledString (text).getCharPointer(), first.getCharPointer());
    EXPECT_EQ (pool.getPooledString (juce::StringRef ("pooled")).getCharPointer(), first.getCharPointer());
    EXPECT_EQ (pool.getPooledString (text.getCharPointer(), text.getCharPointer().findTerminatingNull()).getCharPointer(), first.getCharPointer());
    const String longer ("pooled names");
    EXPECT_EQ (pool.getPooledString (longer.getCharPointer(), longer.getCharPointer() + 6).getCharPointer(), first.getCharPointer());
    EXPECT_NE (pool.getPooledString ("pool").getCharPointer(), first.getCharPointer());
    EXPECT_TRUE (pool.getPooledString ("").isEmpty());

    // "pool" is referenced by nothing but the pool: collected, it comes back as a new string.
    const String other ("pool");
    pool.garbageCollect();
    EXPECT_EQ (pool.getPooledString (other).getCharPointer(), other.getCharPointer());
    EXPECT_EQ (pool.getPooledString ("pooled").getCharPointer(), first.getCharPointer());
}
