/*
 * Ignores SIGPIPE, then runs all tests while one TemporaryHome and JUCE's initialiser stay alive.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>

#include "TemporaryHome.h"

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    testing::InitGoogleTest (&argc, argv);
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
