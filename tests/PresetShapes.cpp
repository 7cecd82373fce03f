/*
 * Builds JSON preset texts of a requested size, each with one part grown out of proportion, and
 * writes large numbers of small presets to disk. A caller takes an entry from the table behind
 * all() and passes it to textOf(), which runs the entry's function. Those functions rest on
 * filled(), which repeats a piece until a size or count bound, or on aLongText(), which stretches
 * one quoted text. The constant strings they share are built in the order written, before the
 * table.
 */
#include "PresetShapes.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace presetshapes
{
namespace
{
// Mix at 50 %, then the grown part in the member "x".
const std::string presetHead = R"({"parameters": {"MIX": 0.5}, "version": "1.17.1", "x": )";
// Closes the root object that presetHead leaves open, so the two must be used as a pair.
const std::string presetTail = "}";

// The library reads objects with at most this many members (colons) in all.
constexpr int memberLimit = 4096;

// `head`, then as many pieces as fit with `separator` between them, then `tail`: at most `bytes`.
std::string filled (const std::string& head, const std::function<std::string (int)>& piece, const std::string& separator,
                    const std::string& tail, size_t bytes, int mostPieces = -1)
{
    // Head and tail go in whatever `bytes` is, so the size bound holds only from their joint
    // length upwards.
    std::string text = head;
    text.reserve (bytes);

    // A negative mostPieces leaves the size as the only bound, so each round must then add at
    // least one byte or the loop would not end.
    for (int i = 0; mostPieces < 0 || i < mostPieces; ++i)
    {
        const auto next = (i > 0 ? separator : std::string()) + piece (i);

        // Room for the tail is kept in every round, so the text can still be closed. With a head
        // of 10 bytes, a tail of 2, pieces of 3, a one-byte separator and 20 bytes allowed, two
        // pieces give 19; a third would give 23 and is dropped whole.
        if (text.size() + next.size() + tail.size() > bytes)
            break;

        text += next;
    }

    return text + tail;
}

std::string repeated (const std::string& piece, size_t count)
{
    std::string text;

    for (size_t i = 0; i < count; ++i)
        text += piece;

    return text;
}

// The member "x" holding a list of the same piece again and again.
std::string listOf (const std::string& piece, size_t bytes)
{
    // When not even one piece fits, the list stays empty and the text is still valid JSON.
    return filled (presetHead + "[", [piece] (int) { return piece; }, ",", "]" + presetTail, bytes);
}

// Lists nested as deep as the framework's reader reads (256 levels), the preset's root and "x"'s
// list counted.
const std::string nestedLists = repeated ("[", 250) + repeated ("]", 250);
// The innermost object needs a value, hence the 0. One copy has 250 colons in 1501 bytes, so at
// large sizes the member limit, not the size, ends the shape made of it.
const std::string nestedObjects = repeated (R"({"a":)", 250) + "0" + repeated ("}", 250);

// Puts one quoted text between head and tail, made of whole pieces so that an escape is never cut
// in half: with 100 bytes left, a six-byte escape goes in 16 times and 4 bytes stay unused. The 2
// stands for the quotes. When nothing is left the text is empty, and the test on `fixed` keeps the
// unsigned subtraction from wrapping.
std::string aLongText (size_t bytes, const std::string& head, const std::string& piece, const std::string& tail)
{
    const auto fixed = head.size() + tail.size() + 2;
    return head + "\"" + repeated (piece, bytes > fixed ? (bytes - fixed) / piece.size() : 0) + "\"" + tail;
}

// Writes the low 16 bits of i as four hex digits, highest first: 42 gives "k002a". Names are
// distinct up to 65535, well above the member limit, and all equally long, so every piece built
// from them has the same size.
std::string hexName (int i)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = "k";

    for (int shift = 12; shift >= 0; shift -= 4)
        name += digits[(i >> shift) & 15];

    return name;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// Shape::make. Each text must stay within the library's nesting and member limits to earn its
// outcome, so count both again when changing a head.
const std::vector<Shape> shapes {
    { "nested-lists", "an unknown member holding lists nested 250 deep, again and again", Outcome::applied,
      [] (size_t bytes) { return listOf (nestedLists, bytes); } },
    { "empty-objects", "an unknown member holding a list of empty objects", Outcome::applied,
      [] (size_t bytes) { return listOf ("{}", bytes); } },
    { "empty-lists", "an unknown member holding a list of empty lists", Outcome::applied,
      [] (size_t bytes) { return listOf ("[]", bytes); } },
    { "short-texts", "an unknown member holding a list of one-letter texts", Outcome::applied,
      [] (size_t bytes) { return listOf (R"("a")", bytes); } },
    { "numbers", "an unknown member holding a list of one-digit numbers", Outcome::applied,
      [] (size_t bytes) { return listOf ("0", bytes); } },
    { "nested-objects", "an unknown member holding a list of objects nested 250 deep (as many as the members allow)",
      Outcome::applied,
      [] (size_t bytes)
      {
          // 4096 / 250 - 1 allows 15 copies: 3750 colons, plus 4 in presetHead, make 3754.
          return filled (presetHead + "[", [] (int) { return nestedObjects; }, ",", "]" + presetTail, bytes, memberLimit / 250 - 1);
      } },
    { "many-members", "unknown members of the root, each holding an empty object (as many as the library reads)",
      Outcome::applied,
      [] (size_t bytes)
      {
          // The head already has three colons (parameters, MIX, version), so 4093 added members
          // reach exactly 4096. Each piece brings its own leading comma, because it follows a
          // member already in the head.
          return filled (R"({"parameters": {"MIX": 0.5}, "version": "1.17.1")", [] (int i) { return ",\"" + hexName (i) + "\":{}"; }, "",
                         "}", bytes, memberLimit - 3);
      } },
    { "many-unknown-parameters", "members of \"parameters\" that name no parameter (as many as the library reads)",
      Outcome::applied,
      [] (size_t bytes)
      {
          // Here the head stops inside "parameters", so the new members land beside MIX and the
          // tail has two objects to close. The count is again 3 + 4093.
          return filled (R"({"version": "1.17.1", "parameters": {"MIX": 0.5)", [] (int i) { return ",\"" + hexName (i) + "\":0"; }, "",
                         "}}", bytes, memberLimit - 3);
      } },
    { "repeated-parameter", "Mix set again and again (as many times as the library reads)", Outcome::applied,
      [] (size_t bytes)
      {
          // Only version and parameters are counted in the head; MIX comes from the pieces
          // themselves, which leaves room for 4094 of them.
          return filled (R"({"version": "1.17.1", "parameters": {)", [] (int) { return R"("MIX": 0.5)"; }, ",", "}}", bytes, memberLimit - 2);
      } },
    { "long-text", "an unknown member holding one long text", Outcome::applied,
      [] (size_t bytes) { return aLongText (bytes, presetHead, "a", presetTail); } },
    { "escaped-text", "an unknown member holding a text of \\u escapes", Outcome::applied,
      [] (size_t bytes) { return aLongText (bytes, presetHead, "\\u00e9", presetTail); } },
    { "long-name", "an unknown member with a long name", Outcome::applied,
      [] (size_t bytes) { return aLongText (bytes, R"({"parameters": {"MIX": 0.5}, )", "n", ": 0}"); } },
    { "long-version", "a version text of dots", Outcome::applied,
      [] (size_t bytes) { return aLongText (bytes, R"({"parameters": {"MIX": 0.5, "VINYL_RPM": 0.5}, "version": )", ".", "}"); } },
    { "white-space", "the preset followed by spaces", Outcome::applied,
      [] (size_t bytes) { return filled (presetHead + "0}", [] (int) { return std::string (1024, ' '); }, "", "", bytes); } },
    { "mix-as-a-long-text", "Mix's value a long text of digits and a letter", Outcome::hostRefused,
      [] (size_t bytes)
      {
          auto text = aLongText (bytes, R"({"version": "1.17.1", "parameters": {"MIX": )", "5", "}}");
          // The text ends in a digit, a quote and two braces, so the fourth character from the end
          // is the last digit. This needs a size with room for at least one digit; otherwise the
          // opening quote would be overwritten.
          text[text.size() - 4] = 'x';
          return text;
      } },
    { "mix-as-nested-lists", "Mix's value lists nested 250 deep, again and again", Outcome::hostRefused,
      [] (size_t bytes)
      {
          // The root, "parameters" and the outer list add three levels to the 250, which makes 253
          // of the 256 allowed.
          return filled (R"({"version": "1.17.1", "parameters": {"MIX": [)", [] (int) { return nestedLists; }, ",", "]}}", bytes);
      } },
    { "root-list", "a list of lists nested 250 deep, not an object", Outcome::listRefused,
      [] (size_t bytes) { return filled ("[", [] (int) { return nestedLists; }, ",", "]", bytes); } },
};
} // namespace

// Usable once this file's static objects exist; the order between source files is not fixed, so
// another file's static initialiser must not rely on it.
const std::vector<Shape>& all() { return shapes; }

std::string textOf (const Shape& shape, size_t bytes) { return shape.make (bytes); }

// Zeros pad the number to five digits, so sorting by name equals sorting by number up to 99999.
// Longer numbers are kept whole, and the size test stops the unsigned subtraction from wrapping.
std::string manyPresetName (int i)
{
    const auto number = std::to_string (i);
    return "User Preset " + std::string (number.size() < 5 ? 5 - number.size() : 0, '0') + number;
}

bool writeManyPresets (const std::string& folder, int first, int count)
{
    static const std::string text = R"({"parameters": {"MIX": 0.5}, "version": "1.17.1", "plugin": "Halvane Kestrune"})";

    // Every seventh name first, and so on, so that the folder's order is not the sorted one.
    for (int step = 0; step < 7; ++step)
    {
        // Each step takes one remainder modulo 7, so every index is written exactly once. For
        // first 0 and count 10 the order is 0, 7, 1, 8, 2, 9, 3, 4, 5, 6.
        for (int i = first + step; i < first + count; i += 7)
        {
            const auto path = folder + "/" + manyPresetName (i) + ".json";
            // An existing file of that name is emptied and written anew, so a repeated call gives
            // the same folder contents.
            const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

            if (fd < 0)
                return false;

            const auto written = ::write (fd, text.data(), text.size());
            ::close (fd);

            // A short write counts as a failure and is not continued. The file is closed by then,
            // and files written earlier stay in the folder.
            if (written != (ssize_t) text.size())
                return false;
        }
    }

    return true;
}
} // namespace presetshapes
