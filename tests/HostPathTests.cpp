#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "HostFiles.h"
#include "HostProgram.h"
#include "HostSession.h"
#include "ScreenCapture.h"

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
// OUT and its folder as they were. What root may replace, root replaces: in a sticky folder that
// anyone may write to, not another user's file that is not the folder's owner's too where
// fs.protected_regular is on (whatever this machine has it at).
TEST_F (HostPaths, WhatWouldStopTheFinalReplaceIsFoundBeforeAnyWork)
{
    // The kernel's settings are read, and stay as read, while the test runs.
    const KernelSettingsLock settings (KernelSettingsLock::Use::readsSettings);
    ASSERT_EQ (settings.failure(), "");
    const auto protectedRegular = kernelSettingValue ("protected_regular");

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
    // The file is another user's; the folder is that user's too, or this one's.
    const auto stickyWithAnotherUsersFile = [out, outFolder, older] (bool folderIsTheirs)
    {
        return [=]() -> juce::String
        {
            if (! runningAsRoot())
                return "needs root to give a file to another user";

            if (older().isNotEmpty() || (folderIsTheirs && chown (pathOf (outFolder).c_str(), otherUser, otherGroup) != 0)
                || chmod (pathOf (outFolder).c_str(), 01777) != 0 || chown (pathOf (out).c_str(), otherUser, otherGroup) != 0
                || chmod (pathOf (out).c_str(), 0666) != 0)
                return "cannot make a sticky folder";

            return {};
        };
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

    // What a case leaves that would keep its folder from being removed goes, however it ends.
    const auto undoMountsAndFlags = [out, outFolder]
    {
        std::system (("umount " + out.getFullPathName().quoted() + " 2>/dev/null; chattr -i -a " + outFolder.getFullPathName().quoted() + " "
                      + out.getFullPathName().quoted() + " 2>/dev/null")
                         .toRawUTF8());
    };
    const juce::ScopeGuard undoneAtTheEnd { undoMountsAndFlags };

    const Case cases[] = {
        { "another user's file in a sticky folder", stickyWithAnotherUsersFile (true), 2,
          "it belongs to another user (uid 65533) in a folder with the sticky bit (as /tmp has) that is not yours either: "
          "only its owner may replace it",
          { CAP_FOWNER } },
        { "another user's file in a sticky folder, as root", stickyWithAnotherUsersFile (true), 0, "" },
        { "another user's file in this user's sticky folder that anyone may write to, as root", stickyWithAnotherUsersFile (false),
          protectedRegular > 0 ? 2 : 0,
          protectedRegular > 0 ? "it belongs to another user (uid 65533) in a folder with the sticky bit that others may write to (as /tmp "
                                 "is), where the kernel lets only a file's owner open it to write it (fs.protected_regular = "
                                     + juce::String (protectedRegular) + ")"
                               : juce::String() },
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
        undoMountsAndFlags();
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
}

// Something else takes OUT's name while the render runs (the render is held still meanwhile): the
// finished file replaces only a regular file, and otherwise leaves what is there as it is, says so
// in one line with status 1, and leaves nothing of its own behind; with unnamed files and with the
// named temporary file alike. A regular file that took the name is replaced, and what the new
// file keeps of its permissions is that file's.
TEST_F (HostPaths, NothingButARegularFileIsReplacedEvenWhenItAppearsDuringTheRender)
{
    const auto seconds = secondsToHoldStill (file ("in.wav"));
    ASSERT_TRUE (writeSparseWav (file ("in.wav"), 48000u * seconds, 2, 48000));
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
        limits.whileRunning = whileHeldStill (file ("in.wav"), outFolder, [&]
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

        const auto run = render ({ "in.wav", "out/out.wav", "--bits", "16" }, folder, limits);
        EXPECT_FALSE (run.timedOut);

        // Whatever took the name, only it is left in the folder.
        EXPECT_EQ (namesIn (outFolder), std::set<std::string> { "out.wav" });
        EXPECT_EQ (elsewhere.loadFileAsString(), "another file");
        struct stat info {};
        ASSERT_EQ (lstat (pathOf (out).c_str(), &info), 0);

        if (c.kind == Kind::regularFile)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (framesIn (out), 48000 * (int) seconds);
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
// after the path given, IN's as OUT's. A loop has no such place.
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
        { { "l2", "out.wav" }, 2, "cannot read " + shown ("l2") + " (which leads to " + shown ("music.mp3") + "): no such file" },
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
    ASSERT_TRUE (writeSparseWav (file ("in.wav"), 48000u * secondsToHoldStill (file ("in.wav")), 2, 48000));
    const auto outFolder = file ("out");
    ASSERT_TRUE (outFolder.createDirectory());
    ProgramLimits limits;
    limits.whileRunning = whileHeldStill (file ("in.wav"), outFolder, [&]
    {
        std::error_code failure;
        EXPECT_EQ (std::filesystem::remove_all (pathOf (outFolder), failure), 2u) << failure.message();
    });
    const auto run = render ({ "in.wav", "out/out.wav", "--bits", "16" }, folder, limits);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.standardError, "kestrune-host render: cannot write \"" + realPath (folder) + "/out/out.wav\": its folder was removed while "
                                  "the render ran\n");
    EXPECT_EQ (run.standardOutput, "");
    EXPECT_EQ (namesIn (folder), std::set<std::string> { "in.wav" });
}

namespace
{
constexpr uid_t nobody = 65534;

// The folders a link planted in /tmp is about, made the same way for the program and for the
// shell, each with absolute links into its own copy:
//   shared/ (mode 1777, as /tmp), open/ (0777, no sticky bit), private/ (the victim's files);
//   by another user: shared/planted.wav and .png -> private/victim.*, shared/dangling.wav ->
//   private/missing.wav, shared/folder -> private, shared/bundle.vst3 -> the built bundle,
//   open/planted.wav -> private/victim.wav, and shared/theirs.wav, a file everyone may write;
//   by this user: chain.wav -> shared/planted.wav, shared/own.wav -> private/own.wav.
bool makeSharedFolders (const juce::File& here)
{
    const auto at = [&here] (const char* relative) { return pathOf (here) + "/" + relative; };
    // The other user must reach the folders, whatever the umask.
    auto made = here.createDirectory().wasOk() && chmod (pathOf (here).c_str(), 0755) == 0;

    for (const auto* folder : { "shared", "open", "private" })
        made = made && mkdir (at (folder).c_str(), 0755) == 0;

    made = made && chmod (at ("shared").c_str(), 01777) == 0 && chmod (at ("open").c_str(), 0777) == 0
           && writeSparseWav (here.getChildFile ("private/victim.wav"), 1000, 1, 48000)
           && here.getChildFile ("private/victim.png").replaceWithText ("the victim's picture")
           && symlink (at ("shared/planted.wav").c_str(), at ("chain.wav").c_str()) == 0
           && symlink (at ("private/own.wav").c_str(), at ("shared/own.wav").c_str()) == 0;

    const auto bundle = pathOf (kestrune::host::builtBundle());
    return made && asAnotherUser ([&]
    {
        const auto theirs = open (at ("shared/theirs.wav").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return symlink (at ("private/victim.wav").c_str(), at ("shared/planted.wav").c_str()) == 0
               && symlink (at ("private/victim.png").c_str(), at ("shared/planted.png").c_str()) == 0
               && symlink (at ("private/missing.wav").c_str(), at ("shared/dangling.wav").c_str()) == 0
               && symlink (at ("private").c_str(), at ("shared/folder").c_str()) == 0
               && symlink (bundle.c_str(), at ("shared/bundle.vst3").c_str()) == 0
               && symlink (at ("private/victim.wav").c_str(), at ("open/planted.wav").c_str()) == 0 && theirs >= 0
               && fchmod (theirs, 0666) == 0 && close (theirs) == 0;
    });
}
} // namespace

// Links are followed as the kernel follows them for this user, with its protections: a link that
// another user made in a folder like /tmp (sticky, anyone may write) is not followed for anyone
// else (fs.protected_symlinks), the end of a path and the links it leads through alike, and
// another user's file there is not opened to be written (fs.protected_regular). Each path is
// given to the program and to the shell (`>` for OUT and the screenshot, `<` for IN, `cd` for a
// bundle), in copies of the same folders: both refuse it or both write the same file. A refusal
// is one line with status 2 (1 for a bundle, as any bundle that cannot be opened) that says why
// and where the link leads; a link followed is named with where it led.
TEST_F (HostPaths, ALinkIsFollowedOnlyWhereTheKernelFollowsItForThisUser)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "needs root to make links as another user";

    // The settings are the whole machine's: no test that depends on them runs meanwhile.
    const KernelSettingsLock settings (KernelSettingsLock::Use::changesSettings);
    ASSERT_EQ (settings.failure(), "");
    const KernelSetting protectedLinks (settings, "protected_symlinks", 1);

    if (! protectedLinks.isSet())
        GTEST_SKIP() << "fs.protected_symlinks cannot be set to 1 here (it needs a writable /proc/sys, and "
                     << KernelSettingsLock::path << " of this user's own)";

    // Where fs.protected_regular cannot be set, the case of another user's file expects what the
    // setting it has gives.
    const KernelSetting protectedFiles (settings, "protected_regular", 1);
    const auto protectedRegular = kernelSettingValue ("protected_regular");
    const auto shellFolder = file ("shell"), programFolder = file ("program");

    // The other user makes links in folders below this one, whatever the umask made it.
    ASSERT_EQ (chmod (pathOf (folder).c_str(), 0755), 0);
    const auto here = realPath (programFolder) + "/";
    const auto shown = [&here] (const char* relative) { return "\"" + here + relative + "\""; };
    const auto refusedLink = [&] (const char* link, const char* target)
    {
        return shown (link) + ": it leads to " + shown (target) + ", but it is a link that another user (uid 65534) made in a folder with the "
               "sticky bit that anyone may write to (as /tmp is), and the kernel follows such a link only for its owner or the folder's "
               "(fs.protected_symlinks = 1)";
    };

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        const char* shell; // the shell's way with the same path, $1
        std::string path;
        int exitCode;
        juce::String line; // the start of the one line; on standard output when the command succeeds
    };

    const auto render = [] (const char* path) { return std::vector<std::string> { "render", "--signal", "impulse", path, "--bits", "16" }; };
    const Case cases[] = {
        { "OUT, another user's link to a file", render ("shared/planted.wav"), "printf x > \"$1\"", "shared/planted.wav", 2,
          "kestrune-host render: cannot write " + refusedLink ("shared/planted.wav", "private/victim.wav") },
        { "OUT, another user's link to a missing file", render ("shared/dangling.wav"), "printf x > \"$1\"", "shared/dangling.wav", 2,
          "kestrune-host render: cannot write " + refusedLink ("shared/dangling.wav", "private/missing.wav") },
        { "OUT, a link of one's own that leads through another user's", render ("chain.wav"), "printf x > \"$1\"", "chain.wav", 2,
          "kestrune-host render: cannot write " + shown ("chain.wav") + ": it leads through " + shown ("shared/planted.wav") + " to "
              + shown ("private/victim.wav") + ", a link that another user (uid 65534) made in a folder with the sticky bit" },
        { "OUT, a link of one's own there", render ("shared/own.wav"), "printf x > \"$1\"", "shared/own.wav", 0,
          shown ("shared/own.wav") + " (which leads to " + shown ("private/own.wav") + "): 5.00 s" },
        { "OUT, through another user's link to a folder", render ("shared/folder/through.wav"), "printf x > \"$1\"", "shared/folder/through.wav", 0,
          shown ("shared/folder/through.wav") + ": 5.00 s" },
        { "OUT, another user's link in a folder without the sticky bit", render ("open/planted.wav"), "printf x > \"$1\"", "open/planted.wav", 0,
          shown ("open/planted.wav") + " (which leads to " + shown ("private/victim.wav") + "): 5.00 s" },
        { "OUT, another user's file", render ("shared/theirs.wav"), "printf x > \"$1\"", "shared/theirs.wav", protectedRegular > 0 ? 2 : 0,
          protectedRegular > 0 ? "kestrune-host render: cannot write " + shown ("shared/theirs.wav") + ": it belongs to another user (uid "
                                     "65534) in a folder with the sticky bit that others may write to (as /tmp is), where the kernel lets only "
                                     "a file's owner open it to write it (fs.protected_regular = " + juce::String (protectedRegular) + ")"
                               : shown ("shared/theirs.wav") + ": 5.00 s" },
        { "the screenshot, another user's link", { "editor", "--screenshot", "shared/planted.png" }, "printf x > \"$1\"", "shared/planted.png", 2,
          "kestrune-host editor: cannot write " + refusedLink ("shared/planted.png", "private/victim.png") },
        { "IN, another user's link", { "render", "shared/planted.wav", "../out.wav" }, "cat < \"$1\" > /dev/null", "shared/planted.wav", 2,
          "kestrune-host render: cannot read " + refusedLink ("shared/planted.wav", "private/victim.wav") },
        { "a bundle, another user's link", { "scan", "shared/bundle.vst3" }, "cd \"$1\"", "shared/bundle.vst3", 1,
          "kestrune-host scan: cannot open the bundle " + shown ("shared/bundle.vst3") + ": it leads to \""
              + realPath (kestrune::host::builtBundle()) + "\", but it is a link that another user (uid 65534) made" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (madeAfresh (shellFolder) && makeSharedFolders (shellFolder));
        ASSERT_TRUE (madeAfresh (programFolder) && makeSharedFolders (programFolder));
        const auto shellBefore = snapshotOf (shellFolder), programBefore = snapshotOf (programFolder);

        const auto shellDid = runShell (c.shell, c.path, "", shellFolder) == 0;
        ProgramLimits limits;
        limits.environment = { { "DISPLAY", ":4371" } };
        const auto run = runHostProgramWithBytes (c.args, programFolder, limits);

        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.exitCode == 0, shellDid) << run.output;
        EXPECT_EQ (changes (programBefore, snapshotOf (programFolder)), changes (shellBefore, snapshotOf (shellFolder))) << run.output;
        const auto& text = run.exitCode == 0 ? run.standardOutput : run.standardError;
        EXPECT_TRUE (text.startsWith (c.line)) << text;
        EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1) << text;
    }

    std::filesystem::remove_all (pathOf (shellFolder));
    std::filesystem::remove_all (pathOf (programFolder));
}

namespace
{
// An access list as the kernel keeps it in system.posix_acl_access and _default: a version, then
// per entry a tag, its permissions and an id, little-endian.
struct AccessEntry
{
    std::uint16_t tag, permissions;
    std::uint32_t id = 0xffffffffu;
};

std::string accessList (const std::vector<AccessEntry>& entries)
{
    std::string bytes;
    const auto put = [&bytes] (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += (char) ((value >> (8 * i)) & 0xff);
    };

    put (2, 4);

    for (const auto& entry : entries)
    {
        put (entry.tag, 2);
        put (entry.permissions, 2);
        put (entry.id, 4);
    }

    return bytes;
}

// Tags and permissions as <linux/posix_acl.h> has them.
constexpr std::uint16_t ownerEntry = 0x01, userEntry = 0x02, groupEntry = 0x04, maskEntry = 0x10, othersEntry = 0x20;
constexpr std::uint16_t readable = 4, readWrite = 6;

// Owner rw, a named collaborator rw, the file's group nothing: mode 0660 shows the mask.
const auto withCollaborator = accessList ({ { ownerEntry, readWrite }, { userEntry, readWrite, nobody }, { groupEntry, 0 },
                                            { maskEntry, readWrite }, { othersEntry, 0 } });

bool setAttribute (const std::string& path, const char* name, const std::string& value)
{
    return lsetxattr (path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The value of an extended attribute; "(none)" for none.
std::string attributeOf (const std::string& path, const char* name)
{
    std::vector<char> value (65536);
    const auto size = getxattr (path.c_str(), name, value.data(), value.size());
    return size < 0 ? std::string ("(none)") : std::string (value.data(), (size_t) size);
}

// What decides who may read a file: its mode, owner and group, access list and the attributes.
std::string accessOf (const std::string& path)
{
    struct stat info {};

    if (stat (path.c_str(), &info) != 0)
        return "(no file)";

    const auto list = attributeOf (path, "system.posix_acl_access");
    std::ostringstream text;
    text << "mode " << std::oct << (info.st_mode & 07777) << std::dec << ", owner " << info.st_uid << ", group " << info.st_gid
         << ", access list " << (list == "(none)" ? list : juce::MemoryBlock (list.data(), list.size()).toBase64Encoding().toStdString())
         << ", user.tag " << attributeOf (path, "user.tag") << ", trusted.note " << attributeOf (path, "trusted.note");
    return text.str();
}

// Why the folder's file system keeps no access lists, user.* or trusted.* attributes; empty when
// it keeps them all.
std::string whyNoAccessListsIn (const juce::File& folder)
{
    const auto probe = folder.getChildFile ("probe");

    if (! probe.replaceWithText ("probe"))
        return "cannot make a file in " + pathOf (folder);

    const auto path = pathOf (probe);
    std::string missing;

    for (const auto& [attribute, value] : { std::pair<const char*, std::string> { "system.posix_acl_access", withCollaborator },
                                            { "user.tag", "red" }, { "trusted.note", "kept" } })
        if (! setAttribute (path, attribute, value))
            missing += std::string (missing.empty() ? "" : ", ") + attribute + " (" + std::strerror (errno) + ")";

    probe.deleteFile();
    return missing.empty() ? std::string() : "the temporary folder's file system keeps no " + missing;
}

// The file the render writes, seen through /proc as the program has it open: named or not.
std::optional<std::string> fileBeingWritten (int pid, const juce::File& folder)
{
    const auto descriptors = "/proc/" + std::to_string (pid) + "/fd";
    const auto prefix = realPath (folder).toStdString() + "/";
    std::optional<std::string> found;

    if (auto* directory = opendir (descriptors.c_str()))
    {
        while (const auto* entry = readdir (directory))
        {
            char target[PATH_MAX + 1] {};
            const auto path = descriptors + "/" + entry->d_name;
            const auto length = readlink (path.c_str(), target, PATH_MAX);
            struct stat info {};

            if (length > 0 && std::string (target, (size_t) length).rfind (prefix, 0) == 0 && stat (path.c_str(), &info) == 0
                && S_ISREG (info.st_mode) && info.st_size > 0)
                found = path;
        }

        closedir (directory);
    }

    return found;
}
} // namespace

// A replaced OUT or screenshot keeps its access list and extended attributes, as after the
// shell's `>` (which keeps the file): user.* and, as root, trusted.*. A new one in a folder with a
// default access list gets what the shell's new file gets from it. The file being written is
// private all along (mode 0600, no access list: nobody the older file kept out reads the new audio
// early), with unnamed files and with the named temporary file alike; it is looked at while the
// render is held still in a read of IN. Where the group cannot be kept, the file's group gets no
// access, and the named collaborator keeps theirs.
TEST_F (HostPaths, AReplacedFileKeepsItsAccessListAndAttributesAndTheFileBeingWrittenIsPrivate)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "needs root to name another user in an access list and to set trusted.* attributes";

    if (const auto why = whyNoAccessListsIn (folder); ! why.empty())
        GTEST_SKIP() << why;

    ASSERT_TRUE (writeSparseWav (file ("in.wav"), 48000u * 10u, 2, 48000));
    const auto shellFolder = file ("shell"), programFolder = file ("program");
    const auto defaultList = accessList ({ { ownerEntry, readWrite }, { userEntry, readable, nobody }, { groupEntry, 0 },
                                           { maskEntry, readable }, { othersEntry, 0 } });

    // The group may read, and so may the collaborator.
    const auto groupReads = accessList ({ { ownerEntry, readWrite }, { userEntry, readWrite, nobody }, { groupEntry, readable },
                                          { maskEntry, readWrite }, { othersEntry, 0 } });

    struct Case
    {
        const char* what;
        bool outExists;
        bool withoutUnnamedFiles = false;
        std::vector<int> withoutCapabilities = {};
        gid_t group = 0;
        std::string list = withCollaborator;
    };

    const Case cases[] = {
        { "an access list with a collaborator, tags and a trusted note", true },
        { "the same, named temporary file", true, true },
        { "a new file in a folder with a default access list", false },
        { "the same, named temporary file", false, true },
        { "another group's file whose group cannot be kept", true, false, { CAP_CHOWN }, 65533, groupReads },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (skippedForWantOfUnnamedFileRefusal (c.what, c.withoutUnnamedFiles))
            continue;

        for (const auto& where : { shellFolder, programFolder })
        {
            ASSERT_TRUE (madeAfresh (where));

            if (c.outExists)
            {
                for (const auto* name : { "out.wav", "shot.png" })
                {
                    const auto older = pathOf (where) + "/" + name;
                    ASSERT_TRUE (where.getChildFile (name).replaceWithText ("an older file"));
                    ASSERT_EQ (chown (older.c_str(), 0, c.group), 0);
                    ASSERT_TRUE (setAttribute (older, "system.posix_acl_access", c.list));
                    ASSERT_TRUE (setAttribute (older, "user.tag", "red") && setAttribute (older, "trusted.note", "kept"));
                }
            }
            else
            {
                ASSERT_TRUE (setAttribute (pathOf (where), "system.posix_acl_default", defaultList));
            }
        }

        ASSERT_EQ (runShell ("cat in.wav > \"$1\"; cat in.wav > \"$2\"", "shell/out.wav", "shell/shot.png", folder), 0);

        // Made after the shell has read IN: from now on each read of it waits for this process.
        ReadHold hold (file ("in.wav"));
        std::string whileWriting;
        ProgramLimits limits;
        limits.withoutUnnamedFiles = c.withoutUnnamedFiles;
        limits.withoutCapabilities = c.withoutCapabilities;

        if (hold.skipReason().isEmpty())
        {
            limits.whileRunning = hold.whenWritten (programFolder, 64 * 1024, [&] (int child)
            {
                if (const auto written = fileBeingWritten (child, programFolder))
                    whileWriting = accessOf (*written);
            });
        }
        else
        {
            std::cout << "[ SKIPPED  ] what the file being written grants: " << hold.skipReason() << std::endl;
        }

        const auto run = render ({ "in.wav", "program/out.wav", "--bits", "16" }, folder, limits);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (framesIn (programFolder.getChildFile ("out.wav")), 48000 * 10);
        EXPECT_EQ (namesIn (programFolder), (c.outExists ? std::set<std::string> { "out.wav", "shot.png" } : std::set<std::string> { "out.wav" }));

        if (hold.skipReason().isEmpty())
        {
            EXPECT_EQ (whileWriting, "mode 600, owner 0, group 0, access list (none), user.tag (none), trusted.note (none)");
        }

        const auto after = accessOf (pathOf (programFolder) + "/out.wav");

        if (c.withoutCapabilities.empty())
        {
            EXPECT_EQ (after, accessOf (pathOf (shellFolder) + "/out.wav"));

            // The screenshot is put in place as OUT is; written here by the same code as the
            // editor's, which needs no display for it.
            if (! c.withoutUnnamedFiles)
            {
                juce::String error;
                EXPECT_TRUE (kestrune::host::writePng (juce::Image (juce::Image::RGB, 4, 4, true), programFolder.getChildFile ("shot.png"), error))
                    << error;
                EXPECT_EQ (accessOf (pathOf (programFolder) + "/shot.png"), accessOf (pathOf (shellFolder) + "/shot.png"));
                EXPECT_EQ (namesIn (programFolder), (std::set<std::string> { "out.wav", "shot.png" }));
            }

            continue;
        }

        // The group's place gives nothing; the collaborator keeps reading and writing.
        const auto withoutGroup = accessList ({ { ownerEntry, readWrite }, { userEntry, readWrite, nobody }, { groupEntry, 0 },
                                                { maskEntry, readWrite }, { othersEntry, 0 } });
        EXPECT_EQ (after, "mode 660, owner 0, group 0, access list "
                              + juce::MemoryBlock (withoutGroup.data(), withoutGroup.size()).toBase64Encoding().toStdString()
                              + ", user.tag red, trusted.note kept");
    }
}

namespace
{
std::string repeatedText (const char* text, int times)
{
    std::string repeated;

    for (int i = 0; i < times; ++i)
        repeated += text;

    return repeated;
}

// How a shell's way with a path ended, and what the program did with it, on one file system.
struct NameCase
{
    const char* what;
    std::vector<std::string> args; // after "render"
    const char* shell;             // the shell's way with the same path(s), $1 and $2
    std::string first, second;
    int exitCode;
    bool shellSucceeds;
    juce::String line; // the start of the program's one line
};

// Each case on a file system mounted at `mounted`, holding in.wav (1000 frames) and nothing else
// before each: the program and the shell end alike (except where `shellSucceeds` says the shell's
// `>` loses the input), the program's line starts as given, a refusal leaves the folder as it
// was, and the file system is still there.
void runNameCases (const juce::File& mounted, const std::vector<NameCase>& cases)
{
    // Copied in whole: not every file system makes a sparse file.
    const auto input = mounted.getSiblingFile ("in-template.wav");
    ASSERT_TRUE (writeSparseWav (input, 1000, 1, 48000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto& name : namesIn (mounted))
            std::filesystem::remove_all (pathOf (mounted) + "/" + name);

        ASSERT_TRUE (input.copyFileTo (mounted.getChildFile ("in.wav")));
        const auto before = namesIn (mounted);
        const auto run = render (c.args, mounted);
        const auto& text = run.exitCode == 0 ? run.standardOutput : run.standardError;
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (text.startsWith (c.line)) << text;
        EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1) << text;
        EXPECT_EQ (framesIn (mounted.getChildFile ("in.wav")), 1000);

        if (run.exitCode != 0)
        {
            EXPECT_EQ (namesIn (mounted), before);
        }

        EXPECT_EQ (runShell (c.shell, c.first, c.second, mounted) == 0, c.shellSucceeds);
        EXPECT_TRUE (mounted.getChildFile ("in.wav").existsAsFile()) << "the file system went away";
    }
}
} // namespace

// On exFAT (through FUSE, as a USB stick is mounted) a name's length is counted in characters,
// and the file system takes none of a few characters: the program takes every name the file
// system takes, however many bytes it is long, and a name it refuses is refused before any work,
// with the file system's own reason, as the shell's `>` is. Letter case does not tell names apart
// there, and FUSE gives each spelling an inode number of its own: IN and OUT spelt differently are
// still one file, refused with both names (the shell's `>` would empty the input first).
TEST_F (HostPaths, NamesAreTheFileSystemsOwnOnExfat)
{
    const auto mounted = file ("exfat");
    const FuseMount mount (FuseMount::Kind::exfat, mounted);

    if (mount.skipReason().isNotEmpty())
        GTEST_SKIP() << mount.skipReason();

    const auto here = realPath (mounted) + "/";
    const auto japanese = repeatedText ("\xe3\x81\x82", 100) + ".wav"; // 104 characters in 304 bytes
    const auto accented = repeatedText ("\xc3\xa9", 126) + ".wav";     // 130 characters in 256 bytes
    const auto tooLong = repeatedText ("\xc3\xa9", 252) + ".wav";      // 256 characters
    const auto shown = [&here] (const std::string& name) { return "\"" + here + juce::String::fromUTF8 (name.data(), (int) name.size()) + "\""; };

    runNameCases (mounted, {
        { "104 characters in 304 bytes", { "in.wav", japanese, "--bits", "16" }, "cat in.wav > \"$1\"", japanese, "", 0, true,
          shown (japanese) + ": 0.02 s" },
        { "130 characters in 256 bytes", { "in.wav", accented, "--bits", "16" }, "cat in.wav > \"$1\"", accented, "", 0, true,
          shown (accented) + ": 0.02 s" },
        { "256 characters", { "in.wav", tooLong }, "cat in.wav > \"$1\"", tooLong, "", 2, false,
          "kestrune-host render: cannot write " + shown (tooLong) + ": the file system there does not take this name (File name too long)" },
        { "a colon", { "in.wav", "take 1: intro.wav" }, "cat in.wav > \"$1\"", "take 1: intro.wav", "", 2, false,
          "kestrune-host render: cannot write " + shown ("take 1: intro.wav") + ": the file system there does not take this name (" },
        { "IN and OUT in two letter cases", { "in.wav", "IN.wav" }, "cat \"$1\" > \"$2\"", "in.wav", "IN.wav", 2, true,
          "kestrune-host render: cannot write " + shown ("IN.wav") + ": it is the input file " + shown ("in.wav") + "; choose another output name" },
        { "IN and OUT in two letter cases, through a folder", { "./in.wav", "../exfat/In.WAV" }, "cat \"$1\" > \"$2\"", "in.wav", "In.WAV", 2, true,
          "kestrune-host render: cannot write \"" + here + "../exfat/In.WAV\": it is the input file \"" + here + "./in.wav\"" },
    });

    // The screenshot's name is the file system's to judge too, before anything opens.
    ProgramLimits limits;
    limits.environment = { { "DISPLAY", ":4371" } };
    const auto run = runHostProgram ({ "editor", "--screenshot", "take 1: intro.png" }, mounted, limits);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.standardError.startsWith ("kestrune-host editor: cannot write " + shown ("take 1: intro.png")
                                               + ": the file system there does not take this name (")) << run.output;
    EXPECT_EQ (namesIn (mounted), std::set<std::string> { "in.wav" });
}

// The same on FAT (through fusefat), which takes no ":" either, and on a folder the kernel itself
// folds letter case in (tmpfs with casefold, where both spellings are one inode).
TEST_F (HostPaths, NamesAreTheFileSystemsOwnOnFatAndCaseFoldingFolders)
{
    const auto fat = file ("fat");
    const FuseMount mount (FuseMount::Kind::fat, fat);

    if (mount.skipReason().isNotEmpty())
    {
        std::cout << "[ SKIPPED  ] FAT: " << mount.skipReason() << std::endl;
    }
    else
    {
        const auto here = realPath (fat) + "/";
        runNameCases (fat, {
            { "a colon", { "in.wav", "a:b.wav" }, "cat in.wav > \"$1\"", "a:b.wav", "", 2, false,
              "kestrune-host render: cannot write \"" + here + "a:b.wav\": the file system there does not take this name (" },
            { "IN and OUT in two letter cases", { "in.wav", "In.wav" }, "cat \"$1\" > \"$2\"", "in.wav", "In.wav", 2, true,
              "kestrune-host render: cannot write \"" + here + "In.wav\": it is the input file \"" + here + "in.wav\"" },
        });
    }

    const auto folded = file ("folded");
    const TmpfsMount casefold (folded, "size=4m,casefold");

    if (! casefold.isMounted() || ! setInodeFlag (folded, "+F"))
    {
        const auto reason = juce::String ("tmpfs with casefold cannot be mounted here")
                            + (runningAsRoot() ? " (it needs a kernel of 6.13 or later)" : " (it needs root)");

        // With neither, the whole test is skipped, and ctest says so.
        if (mount.skipReason().isNotEmpty())
            GTEST_SKIP() << "FAT: " << mount.skipReason() << "; a case-folding folder: " << reason;

        std::cout << "[ SKIPPED  ] a case-folding folder: " << reason << std::endl;
        return;
    }

    const auto here = realPath (folded) + "/";
    runNameCases (folded, {
        { "IN and OUT in two letter cases", { "in.wav", "IN.WAV" }, "cat \"$1\" > \"$2\"", "in.wav", "IN.WAV", 2, true,
          "kestrune-host render: cannot write \"" + here + "IN.WAV\": it is the input file \"" + here + "in.wav\"" },
    });
}

// The framework makes the bundle's folder the working folder while it loads the plug-in, and
// changes back by path: that fails for a working folder whose path is longer than PATH_MAX, and
// for one this user may not enter again by its path (as after `sudo -u other` from a private
// folder). Every message still names the files the user meant, after the plug-in loaded too (the
// line that says what was written, and a warning about IN), and the files are those.
TEST_F (HostPaths, MessagesNameTheFileMeantWhateverTheWorkingFolderBecame)
{
    const auto shortInput = [] (const juce::File& in)
    {
        // Its header claims 1200 frames; 100 are missing.
        return writeSparseWav (in, 1200, 1, 48000) && truncate (pathOf (in).c_str(), (off_t) in.getSize() - 200) == 0;
    };

    // Deeper than PATH_MAX: 25 folders of 200 letters, made and entered one by one.
    const auto deepPart = repeatedText ("d", 200);
    const std::vector<std::string> parts (25, deepPart);
    std::string deep = pathOf (folder);
    std::vector<int> deepFolders { open (pathOf (folder).c_str(), O_DIRECTORY | O_CLOEXEC) };

    for (const auto& part : parts)
    {
        deep += "/" + part;
        ASSERT_EQ (mkdirat (deepFolders.back(), part.c_str(), 0755), 0);
        deepFolders.push_back (openat (deepFolders.back(), part.c_str(), O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE (deepFolders.back(), 0);
    }

    // Taken down again from the inside: a path that long cannot be removed by its path.
    const juce::ScopeGuard removeDeepFolders { [&]
    {
        for (auto level = deepFolders.size() - 1; level > 0; --level)
        {
            for (const auto* name : { "in.wav", "out.wav" })
                unlinkat (deepFolders[level], name, 0);

            unlinkat (deepFolders[level - 1], deepPart.c_str(), AT_REMOVEDIR);
        }

        for (const auto descriptor : deepFolders)
            close (descriptor);
    } };

    ASSERT_GT (deep.size(), (size_t) PATH_MAX);
    ASSERT_TRUE (shortInput (file ("in.wav")));
    ASSERT_EQ (renameat (deepFolders.front(), "in.wav", deepFolders.back(), "in.wav"), 0);

    struct Case
    {
        const char* what;
        juce::File workingFolder;
        std::vector<std::string> entered;
        bool asAnotherUser;
        std::string shownFolder; // where the files are, as messages show it
    };

    const auto privateFolder = file ("private"), work = file ("private/work");
    ASSERT_TRUE (work.createDirectory());
    ASSERT_TRUE (shortInput (work.getChildFile ("in.wav")));
    const auto home = file ("home");
    ASSERT_TRUE (home.createDirectory());

    const Case cases[] = {
        { "a working folder longer than PATH_MAX", folder, parts, false, realPath (folder).toStdString() + std::string (deep.substr (pathOf (folder).size())) },
        { "a working folder another user may not enter by its path", work, {}, true, realPath (work).toStdString() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.asAnotherUser && ! runningAsRoot())
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": needs root to run the program as another user" << std::endl;
            continue;
        }

        if (c.asAnotherUser && ! asAnotherUser ([library = pathOf (kestrune::host::builtBundle().getChildFile ("Contents/x86_64-linux/Kestrune.so"))]
                                                { return access (KESTRUNE_HOST_PROGRAM, X_OK) == 0 && access (library.c_str(), R_OK) == 0; }))
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": the other user may not run the built program here (a folder above it is closed "
                         "to them)" << std::endl;
            continue;
        }

        ProgramLimits limits;
        limits.foldersEntered = c.entered;

        if (c.asAnotherUser)
        {
            // The private folder is root's alone; the other user works in a folder inside it.
            ASSERT_EQ (chmod (pathOf (privateFolder).c_str(), 0700), 0);
            ASSERT_EQ (chown (pathOf (work).c_str(), nobody, nobody), 0);
            ASSERT_EQ (chown (pathOf (home).c_str(), nobody, nobody), 0);
            limits.user = std::make_pair (nobody, (gid_t) nobody);
            limits.environment = { { "HOME", home.getFullPathName() } };
        }

        const auto run = render ({ "in.wav", "out.wav", "--bits", "16" }, c.workingFolder, limits);
        const auto shown = [&c] (const char* name) { return juce::String::fromUTF8 (("\"" + c.shownFolder + "/" + name + "\"").c_str()); };
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.standardOutput.startsWith (shown ("out.wav") + ": 0.02 s, 48000 Hz, mono, 16-bit;")) << run.standardOutput;
        EXPECT_EQ (run.standardError, "kestrune-host render: warning: " + shown ("in.wav") + " holds 1100 frames, 0.02 s; its header claims "
                                      "1200 frames, 0.03 s (the file is cut short or damaged; rendered what it holds)\n");
        // 1100 frames of 16-bit mono after the header.
        struct stat written {};
        EXPECT_EQ (c.asAnotherUser ? stat ((pathOf (work) + "/out.wav").c_str(), &written) : fstatat (deepFolders.back(), "out.wav", &written, 0), 0);
        EXPECT_GT (written.st_size, 2200);
        EXPECT_LT (written.st_size, 2400);
    }

    chmod (pathOf (privateFolder).c_str(), 0755);
}

// A render over an older OUT needs room for both files at once: the older one is kept until the
// new one is complete. The shell's `>` empties the older file first, and fits where the render does
// not: the render says why in one line, with what the new file takes and what was free, and leaves
// the older OUT as it was.
TEST_F (HostPaths, ANearlyFullDiskSaysTheOlderFileIsKeptUntilTheNewOneIsComplete)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "needs root to mount a small file system";

    const auto small = file ("small");
    const TmpfsMount mount (small, "size=1200k");

    if (! mount.isMounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";

    ASSERT_TRUE (writeSparseWav (file ("in.wav"), 48000u * 5u, 2, 48000)); // 937.5 KB of 16-bit stereo
    juce::MemoryBlock older (700000);
    juce::Random (3).fillBitsRandomly (older.getData(), older.getSize());
    const auto out = small.getChildFile ("out.wav");
    const auto shown = "\"" + realPath (small) + "/out.wav\"";

    struct Case
    {
        const char* what;
        bool outExists;
        juce::String reason; // after "cannot write OUT: No space left on device"
    };

    const Case cases[] = {
        { "over an older file", true, "; the older file is kept until the new one is complete, so both must fit; the new file takes about 937.5 KB, and " },
        { "a new file beside another", false, "; the new file takes about 937.5 KB, and " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto& name : namesIn (small))
            std::filesystem::remove_all (pathOf (small) + "/" + name);

        ASSERT_TRUE ((c.outExists ? out : small.getChildFile ("other")).replaceWithData (older.getData(), older.getSize()));
        const auto before = snapshotOf (small);
        const auto run = render ({ "in.wav", "small/out.wav", "--bits", "16" }, folder);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.standardError.startsWith ("kestrune-host render: cannot write " + shown + ": No space left on device" + c.reason))
            << run.standardError;
        EXPECT_TRUE (run.standardError.endsWith (" more are needed)\n")) << run.standardError;
        EXPECT_EQ (snapshotOf (small), before);

        // The shell's `>` over the older file fits, as it empties it first.
        if (c.outExists)
        {
            EXPECT_EQ (runShell ("cat in.wav > \"$1\"", "small/out.wav", "", folder), 0);
        }
    }
}
