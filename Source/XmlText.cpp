/*
 * Decides whether a string may be written into XML as text or as an attribute name. Both public
 * checks first decode the raw bytes strictly into code points and then test those against
 * character ranges, so one malformed sequence rejects the whole string before a range is looked
 * at. Nothing is kept between calls.
 */
#include "XmlText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace xmltext
{
namespace
{
// The code points of strictly valid UTF-8, or none. The framework's XML reader copies attribute
// text byte for byte and its own decoding is lenient, so the bytes are checked here one by one.
std::optional<std::vector<juce::juce_wchar>> codePointsOf (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    std::vector<juce::juce_wchar> codePoints;

    while (*bytes != 0)
    {
        const auto lead = *bytes++;

        if (lead < 0x80)
        {
            codePoints.push_back ((juce::juce_wchar) lead);
            continue;
        }

        // Leads 0x80 to 0xC1 and above 0xF4 give -1: they are continuation bytes, or could only
        // begin an overlong form or a value past U+10FFFF.
        const auto extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;

        if (extra < 0)
            return std::nullopt;

        // Keeps the payload bits of the lead: 0xE2 has extra 2, so the mask is 0x0F and 2 remains.
        auto codePoint = (juce::juce_wchar) (lead & (0x3F >> extra));

        for (int i = 0; i < extra; ++i)
        {
            // The terminating zero fails this test too, so a truncated sequence returns before the
            // pointer passes the end.
            if ((*bytes & 0xC0) != 0x80)
                return std::nullopt;

            codePoint = (codePoint << 6) | (juce::juce_wchar) (*bytes++ & 0x3F);
        }

        // Two-byte overlongs are already excluded by the lead check. E0 80 AF decodes to 0x2F,
        // below 0x800, and is refused.
        const auto overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);

        if (overlong || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return std::nullopt;

        codePoints.push_back (codePoint);
    }

    return codePoints;
}

bool isControlOrNonCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

bool inAny (juce::juce_wchar c, std::initializer_list<std::pair<juce::juce_wchar, juce::juce_wchar>> ranges)
{
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last)
            return true;

    return false;
}

// XML 1.0's NameStartChar, without the colon.
bool isNameStart (juce::juce_wchar c)
{
    return c == '_' || inAny (c, { { 'A', 'Z' }, { 'a', 'z' }, { 0xC0, 0xD6 }, { 0xD8, 0xF6 }, { 0xF8, 0x2FF },
                                   { 0x370, 0x37D }, { 0x37F, 0x1FFF }, { 0x200C, 0x200D }, { 0x2070, 0x218F },
                                   { 0x2C00, 0x2FEF }, { 0x3001, 0xD7FF }, { 0xF900, 0xFDCF }, { 0xFDF0, 0xFFFD },
                                   { 0x10000, 0xEFFFF } });
}

// XML 1.0's NameChar, without the colon.
bool isNameChar (juce::juce_wchar c)
{
    return isNameStart (c) || c == '-' || c == '.' || c == 0xB7
           || inAny (c, { { '0', '9' }, { 0x300, 0x36F }, { 0x203F, 0x2040 } });
}
} // namespace

bool isCleanText (const juce::String& text)
{
    const auto codePoints = codePointsOf (text);
    // An empty string passes, as it has no code point to refuse.
    return codePoints.has_value()
           && std::none_of (codePoints->begin(), codePoints->end(), isControlOrNonCharacter);
}

bool isAttributeName (const juce::String& name)
{
    const auto codePoints = codePointsOf (name);

    // The empty test must stay ahead of front(), which needs an element.
    if (! codePoints.has_value() || codePoints->empty() || ! isNameStart (codePoints->front())
        || ! std::all_of (codePoints->begin(), codePoints->end(), isNameChar))
        return false;

    return ! name.substring (0, 3).equalsIgnoreCase ("xml");
}
} // namespace xmltext
