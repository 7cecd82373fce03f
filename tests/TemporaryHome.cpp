/*
 * The constructor swaps the process-wide HOME variable; the destructor puts back what it saved.
 */
#include "TemporaryHome.h"

#include <cstdlib>

TemporaryHome::TemporaryHome()
{
    if (const char* existing = std::getenv ("HOME"))
    {
        // Copied because the setenv below may invalidate the pointer getenv returned.
        previousHome = existing;
        hadPreviousHome = true;
    }

    home = juce::File::createTempFile ("kestrune-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (hadPreviousHome)
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        unsetenv ("HOME");

    home.deleteRecursively();
}
