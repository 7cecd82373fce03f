#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstring>

#include "TemporaryHome.h"

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

// The browser runs in a helper process. Started from an application the framework runs it as this
// same executable with the argument below, so the executable must pass it on first thing.
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    std::signal (SIGPIPE, SIG_IGN);
    XInitThreads();
    XSetErrorHandler (ignoreXErrors);

    // Marks this process as an application, so the browser's helper is started as above rather
    // than forked without a new program image.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    testing::InitGoogleTest (&argc, argv);
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
