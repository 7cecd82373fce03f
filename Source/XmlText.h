#pragma once

#include <juce_core/juce_core.h>

// Checks for text that comes from outside (a restored state, a folder listing) and is written
// again into a saved state, whose XML must stay well-formed UTF-8 for every tool that reads it.
namespace xmltext
{
// Valid UTF-8 (no stray or truncated sequences, no overlong forms, no surrogates) without control
// characters (U+0000 to U+001F, U+007F to U+009F) and without U+FFFE and U+FFFF, which XML
// cannot hold.
bool isCleanText (const juce::String& text);

// Clean text that is an XML name without a colon (a reader that knows namespaces would want the
// prefix declared) and not starting with "xml" in any case (reserved, "xmlns" among them).
bool isAttributeName (const juce::String& name);
} // namespace xmltext
