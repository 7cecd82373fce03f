#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HostFiles.h"
#include "HostProgram.h"
#include "HostSession.h"

// The paths a user gives kestrune-host, as the program resolves them: with the kernel, as the
// shell's own redirection does, never as text. The file that replaces an older one keeps who may
// read it; what would stop the final replace is found before any work; and only a regular file is
// ever replaced, also when something else takes its name during the render.
namespace
{
using namespace hostfiles;

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Emptied and made again: juce::File leaves sockets behind, which it does not list.
bool madeAfresh (const juce::File& folder)
{
    std::error_code error;
    std::filesystem::remove_all (pathOf (folder), error);
    return ! error && folder.createDirectory().wasOk();
}

// What a folder holds, by the path below it, without following a link: a file by its size and
// its bytes, a link by its target, anything else by its kind.
using Snapshot = std::map<std::string, std::string>;

void takeSnapshot (const std::string& folder, const std::string& below, Snapshot& snapshot)
{
    auto* directory = opendir ((folder + below).c_str());

    if (directory == nullptr)
        return;

    while (const auto* entry = readdir (directory))
    {
        const std::string name (entry->d_name);

        if (name == "." || name == "..")
            continue;

        const auto relative = below + "/" + name;
        const auto path = folder + relative;
        struct stat info {};

        if (lstat (path.c_str(), &info) != 0)
            continue;

        if (S_ISDIR (info.st_mode))
        {
            snapshot[relative] = "folder";
            takeSnapshot (folder, relative, snapshot);
        }
        else if (S_ISLNK (info.st_mode))
        {
            char target[PATH_MAX + 1] {};
            const auto length = readlink (path.c_str(), target, PATH_MAX);
            snapshot[relative] = "link to " + std::string (target, (size_t) std::max ((ssize_t) 0, length));
        }
        else if (S_ISREG (info.st_mode))
        {
            juce::MemoryBlock bytes;
            juce::File (juce::String::fromUTF8 (path.c_str())).loadFileAsData (bytes);
            snapshot[relative] = "file of " + std::to_string (info.st_size) + " bytes, " + std::to_string (info.st_ino) + ", "
                                 + bytes.toBase64Encoding().toStdString().substr (0, 64);
        }
        else
        {
            snapshot[relative] = "mode " + std::to_string (info.st_mode);
        }
    }

    closedir (directory);
}

Snapshot snapshotOf (const juce::File& folder)
{
    Snapshot snapshot;
    takeSnapshot (pathOf (folder), "", snapshot);
    return snapshot;
}

// The paths below the folder that changed, appeared or went.
std::set<std::string> changes (const Snapshot& before, const Snapshot& after)
{
    std::set<std::string> changed;

    for (const auto& [path, what] : before)
        if (after.count (path) == 0 || after.at (path) != what)
            changed.insert (path);

    for (const auto& [path, what] : after)
        if (before.count (path) == 0)
            changed.insert (path);

    return changed;
}

// Runs a shell script with the two paths as $1 and $2 in `folder`; its exit status.
int runShell (const char* script, const std::string& first, const std::string& second, const juce::File& folder)
{
    const auto child = fork();

    if (child == 0)
    {
        const auto quiet = open ("/dev/null", O_WRONLY);

        if (chdir (pathOf (folder).c_str()) != 0 || quiet < 0 || dup2 (quiet, STDERR_FILENO) < 0)
            _exit (127);

        execl ("/bin/sh", "sh", "-c", script, "sh", first.c_str(), second.c_str(), (char*) nullptr);
        _exit (127);
    }

    int status = 0;
    return child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

const std::string notUtf8Name = "\xff\xfe name.wav";

// The same folder of files, folders and links, made afresh for each run: every file a WAV of a
// length of its own, so that what was read tells which file it was.
//   song.wav, file.wav, "~y.wav", "~/x.wav", elsewhere/song.wav, a name that is not UTF-8;
//   folder.wav/, sub/, elsewhere/deep/;
//   lnk -> (absolute) elsewhere/deep, rel -> elsewhere/deep, dirlink -> folder.wav,
//   l1 -> file.wav, l2 -> l1, dangling -> missing.wav, loop1 -> loop2 -> loop1.
const std::map<std::string, int> framesOfFile = {
    { "/song.wav", 1000 }, { "/file.wav", 2000 }, { "/~y.wav", 3000 }, { "/~/x.wav", 4000 }, { "/elsewhere/song.wav", 5000 },
    { "/" + notUtf8Name, 6000 }, { "/elsewhere/deep/song.wav", 7000 },
};

bool makeFixture (const juce::File& here)
{
    auto made = here.createDirectory().wasOk();

    // Made by path, not with juce::File, which takes "~" for the home folder.
    for (const auto* folder : { "folder.wav", "sub", "elsewhere", "elsewhere/deep", "~" })
        made = made && mkdir ((pathOf (here) + "/" + folder).c_str(), 0755) == 0;

    for (const auto& [relative, frames] : framesOfFile)
    {
        const auto written = here.getChildFile ("made.wav");
        made = made && writeSparseWav (written, (std::uint32_t) frames, 1, 48000)
               && ::rename (pathOf (written).c_str(), (pathOf (here) + relative).c_str()) == 0;
    }

    const std::pair<std::string, std::string> links[] = {
        { "lnk", pathOf (here) + "/elsewhere/deep" }, { "rel", "elsewhere/deep" }, { "dirlink", "folder.wav" }, { "l1", "file.wav" },
        { "l2", "l1" }, { "dangling", "missing.wav" }, { "loop1", "loop2" }, { "loop2", "loop1" },
    };

    for (const auto& [name, target] : links)
        made = made && symlink (target.c_str(), (pathOf (here) + "/" + name).c_str()) == 0;

    return made && snapshotOf (here).size() == 20;
}

class HostPaths : public ::testing::Test
{
protected:
    HostPaths() { folder.createDirectory(); }
    ~HostPaths() override { std::filesystem::remove_all (pathOf (folder)); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    juce::File folder = juce::File::createTempFile ("kestrune-paths");
};

ProgramRun render (const std::vector<std::string>& args, const juce::File& where, const ProgramLimits& limits = {})
{
    auto withCommand = args;
    withCommand.insert (withCommand.begin(), "render");
    return runHostProgramWithBytes (withCommand, where, limits);
}
} // namespace

// Each path shape as OUT: the shell's "> PATH" and the render change the same file in the same
// folder, or both refuse it; as IN: "cat < PATH" and the render read the same file, or neither
// can. Nothing else in the folder changes.
TEST_F (HostPaths, EveryPathShapeMeansWhatTheShellsRedirectionMeans)
{
    const auto absolute = [this] (const char* name) { return pathOf (folder) + "/program/" + name; };
    const std::vector<std::string> outputShapes = {
        "file.wav", "./file.wav", "new.wav", "lnk/../song.wav", "rel/../song.wav", "lnk/new.wav", "sub/../file.wav",
        "nodir/../file.wav", "~/x.wav", "~/new.wav", "~y.wav", "~root/x.wav", "file.wav/", "new.wav/", "folder.wav/",
        "folder.wav", "folder.wav/.", "folder.wav/..", "dirlink/x.wav", "dirlink/", "l1/", "l2", "dangling", "loop1",
        "elsewhere/deep/../../song.wav", notUtf8Name, "\xe2\x80\xae" "evil.wav", "", absolute ("file.wav"), absolute ("lnk/../x.wav"),
    };

    const auto shellFolder = file ("shell"), programFolder = file ("program");

    for (const auto& shape : outputShapes)
    {
        SCOPED_TRACE ("OUT " + juce::String::fromUTF8 (shape.data(), (int) shape.size()).quoted());
        // The absolute shapes name the program's folder: the shell is given its own folder there.
        auto shellShape = shape;

        if (shape.rfind (pathOf (programFolder), 0) == 0)
            shellShape = pathOf (shellFolder) + shape.substr (pathOf (programFolder).size());

        ASSERT_TRUE (shellFolder.deleteRecursively() && makeFixture (shellFolder));
        ASSERT_TRUE (programFolder.deleteRecursively() && makeFixture (programFolder));
        const auto shellBefore = snapshotOf (shellFolder), programBefore = snapshotOf (programFolder);

        const auto shellWrote = runShell ("printf shell > \"$1\"", shellShape, "", shellFolder) == 0;
        const auto run = render ({ "--signal", "impulse", shape, "--bits", "16" }, programFolder);
        const auto programChanged = changes (programBefore, snapshotOf (programFolder));

        EXPECT_EQ (run.exitCode == 0, shellWrote) << run.output;
        EXPECT_EQ (changes (shellBefore, snapshotOf (shellFolder)), programChanged) << run.output;
        EXPECT_EQ (run.exitCode == 0 ? 0 : 2, run.exitCode) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines ((run.exitCode == 0 ? run.standardOutput : run.standardError).trimEnd()).size(), 1)
            << run.output;

        for (const auto& written : programChanged)
            EXPECT_EQ (framesIn (juce::File (juce::String::fromUTF8 ((pathOf (programFolder) + written).c_str()))), 5 * 48000) << written;
    }

    const std::vector<std::string> inputShapes = {
        "song.wav", "lnk/../song.wav", "rel/../song.wav", "lnk/song.wav", "sub/../song.wav", "nodir/../song.wav", "~/x.wav",
        "~y.wav", "~root/x.wav", "file.wav/", "l2", "l2/", "dangling", "loop1", "folder.wav/../song.wav", "elsewhere/deep/../../song.wav",
        notUtf8Name, "", absolute ("lnk/../song.wav"),
    };

    const auto results = file ("results");
    ASSERT_TRUE (results.createDirectory());
    ASSERT_TRUE (programFolder.deleteRecursively() && makeFixture (programFolder));
    const auto before = snapshotOf (programFolder);

    // The file whose bytes these are, by its path in the folder.
    const auto fileHolding = [&] (const juce::MemoryBlock& bytes)
    {
        for (const auto& [relative, frames] : framesOfFile)
        {
            juce::MemoryBlock candidate;
            juce::File (juce::String::fromUTF8 ((pathOf (programFolder) + relative).c_str())).loadFileAsData (candidate);

            if (candidate == bytes)
                return relative;
        }

        return std::string ("(none)");
    };

    for (const auto& shape : inputShapes)
    {
        SCOPED_TRACE ("IN " + juce::String::fromUTF8 (shape.data(), (int) shape.size()).quoted());
        const auto shellCopy = results.getChildFile ("shell-read");
        const auto output = results.getChildFile ("out.wav");
        shellCopy.deleteFile();
        output.deleteFile();

        const auto shellRead = runShell ("cat < \"$1\" > \"$2\"", shape, pathOf (shellCopy), programFolder) == 0;
        const auto run = render ({ shape, pathOf (output), "--set", "Mix=0" }, programFolder);
        EXPECT_EQ (run.exitCode == 0, shellRead) << run.output;
        EXPECT_EQ (changes (before, snapshotOf (programFolder)), std::set<std::string>());

        if (shellRead && run.exitCode == 0)
        {
            juce::MemoryBlock bytes;
            shellCopy.loadFileAsData (bytes);
            const auto read = fileHolding (bytes);
            ASSERT_EQ (framesOfFile.count (read), 1u) << read;
            EXPECT_EQ (framesIn (output), framesOfFile.at (read)) << read;
        }
        else
        {
            EXPECT_EQ (run.exitCode, 2) << run.output;
            EXPECT_EQ (juce::StringArray::fromLines (run.standardError.trimEnd()).size(), 1) << run.output;
        }
    }
}

namespace
{
struct FileState
{
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

std::optional<FileState> stateOf (const juce::File& file)
{
    struct stat info {};

    if (lstat (pathOf (file).c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    return FileState { (mode_t) (info.st_mode & 07777), info.st_uid, info.st_gid };
}

// Another user and group than root's, whether or not this system names them.
constexpr uid_t otherUser = 65533;
constexpr gid_t otherGroup = 65533;
} // namespace

// A replaced OUT keeps its permission bits, its owner and its group where the program may set
// them (root may); where the group cannot be kept, the new file gives its group nothing, so that
// no one reads it who could not read the old one. A new OUT gets the mode the umask leaves, with
// unnamed files and with the named temporary file alike.
TEST_F (HostPaths, AReplacedFileKeepsItsPermissionsAndANewOneGetsTheUmasksMode)
{
    struct Case
    {
        const char* what;
        std::optional<FileState> older; // none: no OUT before
        mode_t umask;
        FileState expected;
        bool needsRoot = false;
        std::vector<int> withoutCapabilities = {};
        bool withoutUnnamedFiles = false;
    };

    const auto me = geteuid();
    const auto myGroup = getegid();

    const Case cases[] = {
        { "a new file under umask 022", std::nullopt, 022, { 0644, me, myGroup } },
        { "a new file under umask 077", std::nullopt, 077, { 0600, me, myGroup } },
        { "a new file under umask 027, named temporary file", std::nullopt, 027, { 0640, me, myGroup }, false, {}, true },
        { "a private file", FileState { 0600, me, myGroup }, 022, { 0600, me, myGroup } },
        { "a private file, named temporary file", FileState { 0600, me, myGroup }, 022, { 0600, me, myGroup }, false, {}, true },
        { "a group-readable file under umask 077", FileState { 0640, me, myGroup }, 077, { 0640, me, myGroup } },
        { "a file only others may read", FileState { 0604, me, myGroup }, 022, { 0604, me, myGroup } },
        { "an executable file", FileState { 0750, me, myGroup }, 022, { 0750, me, myGroup } },
        // A new file keeps no set-user-ID, set-group-ID or sticky bit: it was not made to run as
        // its owner.
        { "a set-user-ID, set-group-ID and sticky file", FileState { 07755, me, myGroup }, 022, { 0755, me, myGroup } },
        { "another group's file", FileState { 0640, me, otherGroup }, 022, { 0640, me, otherGroup }, true },
        { "another user's file", FileState { 0664, otherUser, otherGroup }, 022, { 0664, otherUser, otherGroup }, true },
        { "another group's file, the group cannot be kept", FileState { 0660, me, otherGroup }, 022, { 0600, me, myGroup }, true,
          { CAP_CHOWN } },
    };

    const auto out = file ("out.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if ((c.needsRoot && ! runningAsRoot()) || skippedForWantOfUnnamedFileRefusal (c.what, c.withoutUnnamedFiles))
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root" << std::endl;
            continue;
        }

        out.deleteFile();

        if (c.older.has_value())
        {
            ASSERT_TRUE (out.replaceWithText ("an older render"));
            ASSERT_EQ (chown (pathOf (out).c_str(), c.older->owner, c.older->group), 0);
            ASSERT_EQ (chmod (pathOf (out).c_str(), c.older->mode), 0);
        }

        ProgramLimits limits;
        limits.umask = c.umask;
        limits.withoutCapabilities = c.withoutCapabilities;
        limits.withoutUnnamedFiles = c.withoutUnnamedFiles;
        const auto run = render ({ "--signal", "impulse", "out.wav", "--bits", "16" }, folder, limits);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto after = stateOf (out);
        ASSERT_TRUE (after.has_value());
        EXPECT_EQ (after->mode, c.expected.mode) << std::oct << after->mode;
        EXPECT_EQ (after->owner, c.expected.owner);
        EXPECT_EQ (after->group, c.expected.group);
        EXPECT_EQ (framesIn (out), 5 * 48000);
        EXPECT_EQ (namesIn (folder), std::set<std::string> { "out.wav" });
    }
}

namespace
{
// A socket bound to a name in the folder, closed with its owner (the name stays).
class BoundSocket
{
public:
    explicit BoundSocket (const juce::File& where) : descriptor (socket (AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = pathOf (where);
        bound = descriptor >= 0 && path.size() < sizeof (address.sun_path);

        if (bound)
        {
            std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
            bound = bind (descriptor, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        }
    }

    ~BoundSocket()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool isBound() const { return bound; }

private:
    int descriptor;
    bool bound = false;
};

bool setInodeFlag (const juce::File& file, const char* flag)
{
    return std::system (("chattr " + juce::String (flag) + " " + file.getFullPathName().quoted() + " 2>/dev/null").toRawUTF8()) == 0;
}
} // namespace

// Whatever would stop the finished file from taking OUT's place is found before any work: a
// refusal has status 2 (a render that failed at its end has 1), says why in one line and leaves
// OUT and its folder as they were. What root may replace, root replaces.
TEST_F (HostPaths, WhatWouldStopTheFinalReplaceIsFoundBeforeAnyWork)
{
    ASSERT_TRUE (writeSparseWav (file ("long.wav"), 48000u * 60u * 20u, 2, 48000)); // 20 minutes
    const auto outFolder = file ("out");

    struct Case
    {
        const char* what;
        std::function<juce::String()> prepare; // makes out/out.wav; returns why the case is skipped, if it is
        int exitCode;
        juce::String message; // after "cannot write <out/out.wav>: "
        std::vector<int> withoutCapabilities = {};
    };

    const auto out = outFolder.getChildFile ("out.wav");
    const auto older = [out]
    {
        return out.replaceWithText ("an older render") ? juce::String() : juce::String ("cannot write the older OUT");
    };
    const auto stickyWithAnotherUsersFile = [out, outFolder, older]() -> juce::String
    {
        if (! runningAsRoot())
            return "needs root to give a file to another user";

        if (older().isNotEmpty() || chown (pathOf (outFolder).c_str(), otherUser, otherGroup) != 0 || chmod (pathOf (outFolder).c_str(), 01777) != 0
            || chown (pathOf (out).c_str(), otherUser, otherGroup) != 0 || chmod (pathOf (out).c_str(), 0666) != 0)
            return "cannot make a sticky folder";

        return {};
    };
    const auto withFlag = [out, outFolder, older] (const char* flag, bool onFolder)
    {
        return [=]() -> juce::String
        {
            if (older().isNotEmpty() || ! setInodeFlag (onFolder ? outFolder : out, flag))
                return "chattr " + juce::String (flag) + " does not work here";

            return {};
        };
    };
    std::unique_ptr<BoundSocket> socketAtOut;

    const Case cases[] = {
        { "another user's file in a sticky folder", stickyWithAnotherUsersFile, 2,
          "it belongs to another user (uid 65533) in a folder with the sticky bit (as /tmp has) that is not yours either: "
          "only its owner may replace it",
          { CAP_FOWNER } },
        { "another user's file in a sticky folder, as root", stickyWithAnotherUsersFile, 0, "" },
        { "an immutable file", withFlag ("+i", false), 2, "it is immutable (chattr +i): nothing may change or replace it" },
        { "an append-only file", withFlag ("+a", false), 2, "it is append-only (chattr +a), so it cannot be replaced" },
        { "a file in an append-only folder", withFlag ("+a", true), 2,
          "its folder is append-only or immutable (chattr +a, +i): no file in it can be replaced" },
        { "a file something is mounted on",
          [out, older]() -> juce::String
          {
              if (! runningAsRoot())
                  return "needs root to mount";

              const auto source = out.getParentDirectory().getSiblingFile ("mounted.wav");
              return older().isEmpty() && source.replaceWithText ("mounted")
                             && std::system (("mount --bind " + source.getFullPathName().quoted() + " " + out.getFullPathName().quoted())
                                                 .toRawUTF8())
                                    == 0
                         ? juce::String() : juce::String ("cannot mount on a file here");
          },
          2, "something is mounted on it, so it cannot be replaced" },
        { "a socket",
          [&]() -> juce::String
          {
              socketAtOut = std::make_unique<BoundSocket> (out);
              return socketAtOut->isBound() ? juce::String() : juce::String ("cannot bind a socket here");
          },
          2, "it exists and is not a regular file but a socket" },
        { "a named pipe", [out]() { return mkfifo (pathOf (out).c_str(), 0600) == 0 ? juce::String() : juce::String ("mkfifo failed"); },
          2, "it exists and is not a regular file but a named pipe (FIFO)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::system (("umount " + out.getFullPathName().quoted() + " 2>/dev/null; chattr -i -a " + outFolder.getFullPathName().quoted()
                      + " " + out.getFullPathName().quoted() + " 2>/dev/null")
                         .toRawUTF8());
        socketAtOut.reset();
        ASSERT_TRUE (madeAfresh (outFolder));

        if (const auto skip = c.prepare(); skip.isNotEmpty())
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << std::endl;
            continue;
        }

        const auto before = snapshotOf (outFolder);
        ProgramLimits limits;
        limits.withoutCapabilities = c.withoutCapabilities;
        // A refusal comes before the 20 minutes of IN are read; a render that may go ahead gets a
        // short signal.
        const auto run = render (c.exitCode == 0 ? std::vector<std::string> { "--signal", "impulse", "out/out.wav", "--bits", "16" }
                                                 : std::vector<std::string> { "long.wav", "out/out.wav", "--bits", "16" },
                                 folder, limits);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_EQ (run.standardError, "kestrune-host render: cannot write \"" + realPath (outFolder) + "/out.wav\": " + c.message + "\n");
            EXPECT_EQ (run.standardOutput, "");
            EXPECT_EQ (snapshotOf (outFolder), before);
        }
        else
        {
            EXPECT_EQ (framesIn (out), 5 * 48000);
            EXPECT_EQ (stateOf (out)->owner, otherUser);
        }
    }

    std::system (("umount " + out.getFullPathName().quoted() + " 2>/dev/null; chattr -i -a " + outFolder.getFullPathName().quoted() + " "
                  + out.getFullPathName().quoted() + " 2>/dev/null")
                     .toRawUTF8());
}

// Something else takes OUT's name while the render runs (the render is held still meanwhile): the
// finished file replaces only a regular file, and otherwise leaves what is there as it is, says so
// in one line with status 1, and leaves nothing of its own behind; with unnamed files and with the
// named temporary file alike. A regular file that took the name is replaced, and what the new
// file keeps of its permissions is that file's.
TEST_F (HostPaths, NothingButARegularFileIsReplacedEvenWhenItAppearsDuringTheRender)
{
    ASSERT_TRUE (writeSparseWav (file ("three-minutes.wav"), 48000u * 60u * 3u, 2, 48000));
    const auto outFolder = file ("out");
    const auto out = outFolder.getChildFile ("out.wav");
    const auto elsewhere = file ("elsewhere.wav");

    enum class Kind { fifo, socket, subfolder, link, regularFile };

    struct Case
    {
        const char* what;
        Kind kind;
        bool outExisted;
        bool withoutUnnamedFiles = false;
    };

    const Case cases[] = {
        { "a named pipe where OUT was", Kind::fifo, true },
        { "a named pipe where there was no OUT", Kind::fifo, false },
        { "a named pipe where there was no OUT, named temporary file", Kind::fifo, false, true },
        { "a socket, named temporary file", Kind::socket, true, true },
        { "a folder", Kind::subfolder, true },
        { "a link to another file", Kind::link, true },
        { "another regular file", Kind::regularFile, true },
        { "another regular file, named temporary file", Kind::regularFile, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (skippedForWantOfUnnamedFileRefusal (c.what, c.withoutUnnamedFiles))
            continue;

        ASSERT_TRUE (madeAfresh (outFolder));
        ASSERT_TRUE (elsewhere.replaceWithText ("another file"));

        if (c.outExisted)
        {
            ASSERT_TRUE (out.replaceWithText ("an older render"));
        }

        std::unique_ptr<BoundSocket> socketAtOut;
        ProgramLimits limits;
        limits.withoutUnnamedFiles = c.withoutUnnamedFiles;
        limits.whileRunning = whileHeldStill (outFolder, [&]
        {
            std::filesystem::remove (pathOf (out));

            if (c.kind == Kind::fifo)
                mkfifo (pathOf (out).c_str(), 0600);
            else if (c.kind == Kind::socket)
                socketAtOut = std::make_unique<BoundSocket> (out);
            else if (c.kind == Kind::subfolder)
                out.createDirectory();
            else if (c.kind == Kind::link)
                symlink (pathOf (elsewhere).c_str(), pathOf (out).c_str());
            else if (out.replaceWithText ("a file that took the name"))
                chmod (pathOf (out).c_str(), 0600);
        });

        const auto run = render ({ "three-minutes.wav", "out/out.wav", "--bits", "16" }, folder, limits);
        EXPECT_FALSE (run.timedOut);

        // Whatever took the name, only it is left in the folder.
        EXPECT_EQ (namesIn (outFolder), std::set<std::string> { "out.wav" });
        EXPECT_EQ (elsewhere.loadFileAsString(), "another file");
        struct stat info {};
        ASSERT_EQ (lstat (pathOf (out).c_str(), &info), 0);

        if (c.kind == Kind::regularFile)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (framesIn (out), 48000 * 60 * 3);
            EXPECT_EQ (info.st_mode & 0777, 0600u);
            continue;
        }

        const juce::String kinds[] = { "a named pipe (FIFO)", "a socket", "a folder", "a symbolic link" };
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.standardError, "kestrune-host render: cannot write \"" + realPath (outFolder) + "/out.wav\": it became " + kinds[(int) c.kind]
                                          + " while the new file was being made, and was left as it is\n");
        EXPECT_EQ (run.standardOutput, "");
        EXPECT_EQ (S_ISFIFO (info.st_mode), c.kind == Kind::fifo);
        EXPECT_EQ (S_ISSOCK (info.st_mode), c.kind == Kind::socket);
        EXPECT_EQ (S_ISDIR (info.st_mode), c.kind == Kind::subfolder);
        EXPECT_EQ (S_ISLNK (info.st_mode), c.kind == Kind::link);
    }
}

// A bundle named on the command line is found where the kernel finds it: ".." after a link is
// above the link's target, "~" is a folder of that name, a trailing slash is a folder's.
TEST_F (HostPaths, ABundleIsFoundWhereTheKernelFindsIt)
{
    const auto bundle = kestrune::host::builtBundle();
    ASSERT_EQ (mkdir (pathOf (file ("real")).c_str(), 0755), 0);
    ASSERT_EQ (mkdir (pathOf (file ("real/inner")).c_str(), 0755), 0);
    ASSERT_EQ (mkdir ((pathOf (folder) + "/~").c_str(), 0755), 0); // not juce::File, which takes "~" for HOME
    ASSERT_EQ (symlink (pathOf (bundle).c_str(), pathOf (file ("real/Kestrune.vst3")).c_str()), 0);
    ASSERT_EQ (symlink ("real/inner", pathOf (file ("lnk")).c_str()), 0);

    // HOME holds the bundle too: a "~" taken for the home folder would find it.
    const auto home = file ("home");
    ASSERT_TRUE (home.createDirectory());
    ASSERT_EQ (symlink (pathOf (bundle).c_str(), pathOf (home.getChildFile ("Kestrune.vst3")).c_str()), 0);

    struct Case
    {
        const char* path;
        int exitCode;
        juce::String error; // "" when the scan succeeds
    };

    const auto here = realPath (folder) + "/";
    const Case cases[] = {
        { "lnk/../Kestrune.vst3", 0, "" },
        { "real/Kestrune.vst3/", 0, "" },
        { "real/inner/../Kestrune.vst3", 0, "" },
        { "~/Kestrune.vst3", 1, "kestrune-host scan: cannot open the bundle \"" + here + "~/Kestrune.vst3\": No such file or directory\n" },
        { "nodir/../real/Kestrune.vst3", 1, "kestrune-host scan: cannot open the bundle \"" + here + "nodir/../real/Kestrune.vst3\": No such file or directory\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        ProgramLimits limits;
        limits.environment = { { "HOME", home.getFullPathName() } };
        const auto run = runHostProgram ({ "scan", c.path }, folder, limits);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode == 0)
        {
            EXPECT_TRUE (run.standardOutput.startsWith ("vendor: Halvane Audio\n")) << run.output;
        }
        else
        {
            EXPECT_EQ (run.standardError, c.error);
        }
    }
}

// Every message names a file by the path as it was given (in the form a shell reads back), not by
// its name alone nor by where a link led it; where a link led it elsewhere, the message says where
// after the path given. A loop has no such place.
TEST_F (HostPaths, EveryMessageNamesAFileByThePathGiven)
{
    for (const auto* made : { "sub", "a", "a/b" })
        ASSERT_EQ (mkdir (pathOf (file (made)).c_str(), 0755), 0);

    ASSERT_TRUE (writeSparseWav (file ("sub/three.wav"), 100, 3, 48000));
    ASSERT_TRUE (writeSparseWav (file ("a/b/rate.wav"), 100, 1, 5000));
    ASSERT_TRUE (writeSparseWav (file ("sub/short.wav"), 4800, 1, 48000));
    ASSERT_EQ (truncate (pathOf (file ("sub/short.wav")).c_str(), (off_t) file ("sub/short.wav").getSize() - 200), 0);
    ASSERT_TRUE (file ("plain.wav").replaceWithText ("not a folder"));

    const std::pair<const char*, const char*> links[] = {
        { "loop1", "loop2" }, { "loop2", "loop1" }, { "l1", "music.mp3" }, { "l2", "l1" }, { "null.wav", "/dev/null" },
        { "nowhere", "nodir/x.wav" }, { "inplain", "plain.wav/x.wav" },
    };

    for (const auto& [name, target] : links)
        ASSERT_EQ (symlink (target, pathOf (file (name)).c_str()), 0);

    const auto here = realPath (folder) + "/";
    const auto shown = [&here] (const char* relative) { return "\"" + here + relative + "\""; };

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        juce::String line; // the one line, on standard error, or on standard output when the render succeeds
    };

    const Case cases[] = {
        { { "sub/three.wav", "out.wav" }, 2, shown ("sub/three.wav") + " has 3 channels; only mono and stereo files can be rendered" },
        { { "a/./b/rate.wav", "out.wav" }, 2, shown ("a/./b/rate.wav") + " is at 5000 Hz; render supports 8000 to 768000 Hz" },
        { { "sub/short.wav", "out.wav" }, 0, "warning: " + shown ("sub/short.wav") + " holds 4700 frames, 0.10 s; its header claims 4800 frames, "
                                                                                     "0.10 s (the file is cut short or damaged; rendered what it holds)" },
        { { "--signal", "impulse", "a/./b/o1.wav" }, 0, shown ("a/./b/o1.wav") + ": 5.00 s, 48000 Hz, stereo, 32-bit float; rendered at " },
        { { "--signal", "impulse", "loop1" }, 2, "cannot write " + shown ("loop1") + ": Too many levels of symbolic links" },
        { { "--signal", "impulse", "l2" }, 2, "cannot write " + shown ("l2") + ": it leads to " + shown ("music.mp3")
                                                  + "; render writes .wav (the default), .wave, .flac, .aif or .aiff, not MP3 files" },
        { { "--signal", "impulse", "null.wav" }, 2, "cannot write " + shown ("null.wav")
                                                        + ": it leads to \"/dev/null\"; it exists and is not a regular file but a device" },
        { { "--signal", "impulse", "nowhere" }, 2, "cannot write " + shown ("nowhere") + ": it leads to " + shown ("nodir/x.wav")
                                                       + "; its folder does not exist" },
        { { "--signal", "impulse", "inplain" }, 2, "cannot write " + shown ("inplain") + ": it leads to " + shown ("plain.wav/x.wav") + "; "
                                                       + shown ("plain.wav") + " is not a folder" },
        { { "--signal", "impulse", "plain.wav/x.wav" }, 2, shown ("plain.wav") + " is not a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.back());
        const auto run = render (c.args, folder);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        const auto& text = c.exitCode == 0 && ! c.line.startsWith ("warning: ") ? run.standardOutput : run.standardError;
        const auto start = text == run.standardError ? "kestrune-host render: " + c.line : c.line;
        EXPECT_TRUE (text.startsWith (start)) << text;
        EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1) << text;
    }
}

// With the working folder removed ("mkdir g; cd g; rmdir ../g"), a relative path names nothing:
// that is said before any work, with status 2, while absolute paths still work.
TEST_F (HostPaths, ARemovedWorkingFolderIsSaidBeforeAnyWork)
{
    ASSERT_TRUE (writeSparseWav (file ("in.wav"), 4800, 1, 48000));
    const auto in = pathOf (file ("in.wav")), out = pathOf (file ("out.wav"));
    const auto gone = "the working folder no longer exists (it was removed); change to a folder that does, or give an absolute path";

    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        juce::String message; // the one line on standard error; "" when the command succeeds
    };

    const Case cases[] = {
        { { "render", in, "o.wav" }, 2, "kestrune-host render: cannot write \"o.wav\": " + juce::String (gone) },
        { { "render", "--signal", "impulse", "sub/o.wav" }, 2, "kestrune-host render: cannot write \"sub/o.wav\": " + juce::String (gone) },
        { { "render", "in.wav", out }, 2, "kestrune-host render: cannot read \"in.wav\": " + juce::String (gone) },
        { { "scan", "Kestrune.vst3" }, 1, "kestrune-host scan: cannot open the bundle \"Kestrune.vst3\": " + juce::String (gone) },
        { { "editor", "--screenshot", "shot.png" }, 2, "kestrune-host editor: cannot write \"shot.png\": " + juce::String (gone) },
        { { "render", in, out }, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[1]);
        const auto removed = file ("removed");
        ASSERT_TRUE (removed.createDirectory());
        ProgramLimits limits;
        limits.workingFolderRemoved = true;
        limits.environment = { { "DISPLAY", ":4371" } };
        const auto run = runHostProgramWithBytes (c.args, removed, limits);
        EXPECT_FALSE (removed.exists());
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;

        if (c.exitCode != 0)
        {
            EXPECT_EQ (run.standardError, c.message + "\n");
            EXPECT_EQ (run.standardOutput, "");
        }
        else
        {
            EXPECT_EQ (run.standardError, "");
            EXPECT_EQ (framesIn (file ("out.wav")), 4800);
        }
    }
}

// OUT or the screenshot as /dev/stdout (or /proc/self/fd/1) is what the program's standard output
// holds, as open() finds it through /proc: a pipe or a socket is refused before any work, naming
// the path given, and a regular file is written as the shell's "> /dev/stdout" writes it.
TEST_F (HostPaths, StandardOutputAsOutIsWhatItsDescriptorHolds)
{
    using Output = ProgramLimits::StandardOutput;
    const auto redirected = file ("redirected.wav");

    struct Case
    {
        std::vector<std::string> args;
        Output standardOutput;
        juce::String message; // the one line on standard error; "" when the render succeeds
    };

    const juce::String pipe = "it exists and is not a regular file but a named pipe (FIFO)";
    const Case cases[] = {
        { { "render", "--signal", "impulse", "/dev/stdout" }, Output::pipe,
          "kestrune-host render: cannot write \"/dev/stdout\": it leads to \"/proc/self/fd/1\"; " + pipe },
        { { "render", "--signal", "impulse", "/proc/self/fd/1" }, Output::pipe, "kestrune-host render: cannot write \"/proc/self/fd/1\": " + pipe },
        { { "render", "--signal", "impulse", "/dev/stdout" }, Output::socket,
          "kestrune-host render: cannot write \"/dev/stdout\": it leads to \"/proc/self/fd/1\"; it exists and is not a regular file but a socket" },
        { { "editor", "--screenshot", "/dev/stdout" }, Output::pipe,
          "kestrune-host editor: cannot write \"/dev/stdout\": it leads to \"/proc/self/fd/1\"; " + pipe },
        { { "render", "--signal", "impulse", "/dev/stdout", "--bits", "16" }, Output::file, "" },
    };

    for (const auto& c : cases)
    {
        const char* const kinds[] = { "a file", "a pipe", "a socket" };
        SCOPED_TRACE (c.args[0] + " to " + kinds[(int) c.standardOutput] + ": " + c.args.back());
        ASSERT_TRUE (redirected.replaceWithText ("an older render"));
        ASSERT_EQ (chmod (pathOf (redirected).c_str(), 0600), 0);
        ProgramLimits limits;
        limits.standardOutput = c.standardOutput;
        limits.standardOutputFile = redirected;
        limits.environment = { { "DISPLAY", ":4371" } };
        const auto run = runHostProgramWithBytes (c.args, folder, limits);

        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (run.exitCode, 2) << run.output;
            EXPECT_EQ (run.standardError, c.message + "\n");
            EXPECT_EQ (run.standardOutput, "");
            EXPECT_EQ (redirected.loadFileAsString(), "an older render");
        }
        else
        {
            EXPECT_EQ (run.exitCode, 0) << run.standardError;
            EXPECT_EQ (run.standardError, "");
            EXPECT_EQ (framesIn (redirected), 5 * 48000);
            EXPECT_EQ (stateOf (redirected)->mode, 0600u);
        }

        EXPECT_EQ (namesIn (folder), std::set<std::string> { "redirected.wav" });
    }
}

// Whatever a path given for a bundle names, when it is no bundle the program can load the
// message says what it is and why, in one line of the program's own (not the system loader's,
// which named the library inside a file), with status 1.
TEST_F (HostPaths, APathThatIsNoBundleIsSaidWhatItIs)
{
    const auto library = kestrune::host::builtBundle().getChildFile ("Contents/x86_64-linux/Kestrune.so");
    const auto builtLibrary = realPath (library);
    ASSERT_TRUE (library.copyFileTo (file ("Copy.so")));
    ASSERT_TRUE (file ("empty.vst3").createDirectory());
    ASSERT_TRUE (file ("folder").createDirectory());
    ASSERT_TRUE (file ("text.vst3/Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (file ("text.vst3/Contents/x86_64-linux/text.so").replaceWithText ("not a library"));
    ASSERT_TRUE (file ("other.vst3/Contents/x86_64-linux").createDirectory());
    // A library this system loads that is no plug-in: the test program's own C library.
    ASSERT_TRUE (juce::File ("/lib/x86_64-linux-gnu/libm.so.6").copyFileTo (file ("other.vst3/Contents/x86_64-linux/other.so")));
    ASSERT_EQ (mkfifo (pathOf (file ("fifo.vst3")).c_str(), 0600), 0);

    const auto here = realPath (folder) + "/";
    const juce::String shape = "(a VST3 bundle is a folder NAME.vst3 that holds Contents/x86_64-linux/NAME.so)";

    struct Case
    {
        std::string path;
        juce::String message; // after "kestrune-host COMMAND: "
    };

    const Case cases[] = {
        { builtLibrary.toStdString(), "cannot open the bundle \"" + builtLibrary + "\": it is the library inside the bundle \""
                                          + builtLibrary.upToLastOccurrenceOf ("/Contents/", false, false) + "\"; name the bundle" },
        { "Copy.so", "cannot open the bundle \"" + here + "Copy.so\": it is a file, not a VST3 bundle " + shape },
        { "fifo.vst3", "cannot open the bundle \"" + here + "fifo.vst3\": it is a named pipe (FIFO), not a VST3 bundle " + shape },
        { "folder", "cannot open the bundle \"" + here + "folder\": it is a folder whose name does not end in .vst3, so it is no VST3 bundle " + shape },
        { "empty.vst3", "cannot open the bundle \"" + here + "empty.vst3\": it holds no plug-in library for this system "
                        "(\"Contents/x86_64-linux/empty.so\"), so it is no VST3 bundle here " + shape },
        { "text.vst3", "cannot load the bundle \"" + here + "text.vst3\": its library Contents/x86_64-linux/text.so is no library this system can "
                       "load (file too short)" },
        { "other.vst3", "cannot load the bundle \"" + here + "other.vst3\": its library Contents/x86_64-linux/other.so exports no usable "
                        "GetPluginFactory, so it is no VST3 plug-in" },
    };

    for (const auto* command : { "scan", "params" })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (command) + " " + c.path);
            const auto run = runHostProgramWithBytes ({ command, c.path }, folder);
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_EQ (run.standardError, "kestrune-host " + juce::String (command) + ": " + c.message + "\n");
            EXPECT_EQ (run.standardOutput, "");
        }
    }
}

// OUT's folder removed while the render runs (it is held still meanwhile, and removed as `rm -r`
// removes it, with the new OUT's placeholder) takes no new file: the render ends with one line
// that says so, status 1, and leaves nothing anywhere.
TEST_F (HostPaths, AFolderRemovedDuringTheRenderIsSaidAsSuch)
{
    ASSERT_TRUE (writeSparseWav (file ("minute.wav"), 48000u * 60u, 2, 48000));
    const auto outFolder = file ("out");
    ASSERT_TRUE (outFolder.createDirectory());
    ProgramLimits limits;
    limits.whileRunning = whileHeldStill (outFolder, [&]
    {
        std::error_code failure;
        EXPECT_EQ (std::filesystem::remove_all (pathOf (outFolder), failure), 2u) << failure.message();
    });
    const auto run = render ({ "minute.wav", "out/out.wav", "--bits", "16" }, folder, limits);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.standardError, "kestrune-host render: cannot write \"" + realPath (folder) + "/out/out.wav\": its folder was removed while "
                                  "the render ran\n");
    EXPECT_EQ (run.standardOutput, "");
    EXPECT_EQ (namesIn (folder), std::set<std::string> { "minute.wav" });
}
