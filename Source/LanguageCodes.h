#pragma once

#include <juce_core/juce_core.h>

// The page language as the processor keeps it (0, 1, 2) and as the state and the page name it.
// Anything unknown reads as English, so an old or damaged state still opens the page.
int languageIndexFromCode (const juce::String& code);
juce::String languageCodeFromIndex (int index);
