#pragma once

#include <juce_core/juce_core.h>

// Points HOME at a new, empty temporary folder for its lifetime and removes the folder after.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File folder() const { return home; }

private:
    juce::File home;
    juce::String previousHome;
    bool hadPreviousHome = false;
};
