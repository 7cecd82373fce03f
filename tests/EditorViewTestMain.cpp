#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TemporaryHome.h"

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
// Any X error ends the tests, as a GTK host's X error handler ends a DAW: the editor's requests on
// windows that its browser's helper owned must never fail where the host would see them.
int endOnXError (Display* display, XErrorEvent* event)
{
    char description[256] {};
    XGetErrorText (display, event->error_code, description, (int) sizeof (description) - 1);
    std::fprintf (stderr, "X error %s on request %d, minor %d: a GTK host would end here\n", description,
                  (int) event->request_code, (int) event->minor_code);
    std::fflush (stderr);
    std::_Exit (1);
}

bool isMapped (const std::string& library)
{
    std::ifstream maps ("/proc/self/maps");

    for (std::string line; std::getline (maps, line);)
        if (line.find (library) != std::string::npos)
            return true;

    return false;
}
} // namespace

// The browser runs in a helper process. Started from an application the framework runs it as this
// same executable with the argument below, so the executable must pass it on first thing.
int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    std::signal (SIGPIPE, SIG_IGN);
    XInitThreads();
    XSetErrorHandler (endOnXError);

    // Marks this process as an application, so the browser's helper is started as above rather
    // than forked without a new program image.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    testing::InitGoogleTest (&argc, argv);
    TemporaryHome home;
    const std::vector<std::string> webViewLibraries { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so" };
    std::vector<std::string> loaded;
    auto result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();

        for (const auto& library : webViewLibraries)
            if (isMapped (library))
                loaded.push_back (library);
    }

    // The views opened above loaded the web view's libraries, which start threads that never end.
    // Unloading the libraries when the framework shuts down would leave those threads running in
    // unmapped code, and the process would crash when one of them woke.
    for (const auto& library : loaded)
    {
        if (! isMapped (library))
        {
            std::fprintf (stderr, "error: %s was unloaded when the framework shut down\n", library.c_str());
            result = 1;
        }
    }

    return result;
}
