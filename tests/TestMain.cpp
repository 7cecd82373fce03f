#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

#include "TestSupport.h"

// Each test process runs with HOME in a fresh temporary folder: constructing the processor
// writes the factory presets under $HOME, and tests must never touch the real home folder.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
