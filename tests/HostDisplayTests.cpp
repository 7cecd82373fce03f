#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <juce_graphics/juce_graphics.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "HostProgram.h"

// Run under xvfb-run, whose X server takes only clients that show the cookie in XAUTHORITY. An X
// server that refuses the editor's connection gives its reason, which the X library would write
// to standard error on every attempt: the editor says it once, in its own line, with status 2.
namespace
{
// An authority file whose one entry offers a cookie of sixteen 0x42 bytes for any display.
bool writeWrongCookie (const juce::File& file)
{
    juce::MemoryOutputStream entry;
    const auto counted = [&entry] (const void* data, int size)
    {
        entry.writeByte ((char) (size >> 8));
        entry.writeByte ((char) (size & 0xff));
        entry.write (data, (size_t) size);
    };

    const char name[] = "MIT-MAGIC-COOKIE-1";
    const std::vector<char> cookie (16, 0x42);
    entry.writeByte ((char) 0xff); // FamilyWild: any address
    entry.writeByte ((char) 0xff);
    counted ("", 0);                // the address
    counted ("", 0);                // any display number
    counted (name, (int) sizeof (name) - 1);
    counted (cookie.data(), (int) cookie.size());
    return file.replaceWithData (entry.getData(), entry.getDataSize());
}

// Connections that take every client slot of the server while they are open.
class EveryClientSlot
{
public:
    EveryClientSlot()
    {
        for (int i = 0; i < 4096; ++i)
        {
            auto* display = XOpenDisplay (nullptr);

            if (display == nullptr)
                break;

            displays.push_back (display);
        }
    }

    ~EveryClientSlot()
    {
        for (auto* display : displays)
            XCloseDisplay (display);
    }

    size_t count() const { return displays.size(); }

private:
    std::vector<Display*> displays;
};
} // namespace

TEST (HostDisplay, AnXServersRefusalIsOneLineWithTheServersReason)
{
    const auto* display = std::getenv ("DISPLAY");
    ASSERT_NE (display, nullptr) << "run this under xvfb-run";

    const auto folder = juce::File::createTempFile ("kestrune-display");
    ASSERT_TRUE (folder.createDirectory());
    const auto wrongCookie = folder.getChildFile ("wrong-cookie");
    ASSERT_TRUE (writeWrongCookie (wrongCookie));
    const auto refused = "kestrune-host editor: the X server of the display \"" + juce::String (display) + "\" refused the connection: ";

    struct Case
    {
        const char* what;
        juce::String authority; // XAUTHORITY for the editor; empty: this process's own
        juce::String reason;
        bool takeEverySlot = false;
    };

    const Case cases[] = {
        { "no cookie", folder.getChildFile ("none").getFullPathName(), "Authorization required, but no authorization protocol specified" },
        { "a wrong cookie", wrongCookie.getFullPathName(), "Invalid MIT-MAGIC-COOKIE-1 key" },
        { "every client slot taken", {}, "Maximum number of clients reached", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<EveryClientSlot> slots;

        if (c.takeEverySlot)
        {
            slots = std::make_unique<EveryClientSlot>();
            ASSERT_GT (slots->count(), 0u);
        }

        ProgramLimits limits;
        limits.seconds = 60.0;

        if (c.authority.isNotEmpty())
            limits.environment = { { "XAUTHORITY", c.authority } };

        const auto run = runHostProgram ({ "editor", "--show-ms", "0" }, folder, limits);
        slots.reset();
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.standardError, refused + c.reason + "\n");
        EXPECT_EQ (run.standardOutput, "");
    }

    folder.deleteRecursively();
}

// The editor's picture replaces an older one only once complete, and keeps who may read it: a
// private picture stays private; a new one gets the mode the umask leaves.
TEST (HostDisplay, AReplacedScreenshotKeepsItsPermissions)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run this under xvfb-run";
    const auto folder = juce::File::createTempFile ("kestrune-screenshot-mode");
    ASSERT_TRUE (folder.createDirectory());
    const auto shot = folder.getChildFile ("shot.png");

    struct Case
    {
        const char* what;
        int olderMode; // -1: no older picture
        mode_t umask;
        int expectedMode;
    };

    const Case cases[] = {
        { "a private picture", 0600, 022, 0600 },
        { "a new picture", -1, 022, 0644 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        shot.deleteFile();

        if (c.olderMode >= 0)
        {
            ASSERT_TRUE (shot.replaceWithText ("an older picture"));
            ASSERT_EQ (chmod (shot.getFullPathName().toRawUTF8(), (mode_t) c.olderMode), 0);
        }

        ProgramLimits limits;
        limits.seconds = 120.0;
        limits.umask = c.umask;
        const auto run = runHostProgram ({ "editor", "--show-ms", "0", "--screenshot", "shot.png" }, folder, limits);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        struct stat info {};
        ASSERT_EQ (stat (shot.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ ((int) (info.st_mode & 07777), c.expectedMode);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (shot).isValid());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    folder.deleteRecursively();
}
