#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Runs the project's host program as a user would, in a working folder, with its standard
// output and standard error kept apart. A sanitizer report in either is a test failure.
struct ProgramRun
{
    int exitCode = -1;
    juce::String standardOutput, standardError;
    juce::String output; // both, for failure messages
    long peakKilobytes = 0; // the program's largest resident memory
    bool timedOut = false;
};

struct ProgramLimits
{
    // A run still going after this long is killed and fails the test: a guard against hangs, not
    // a speed check, so it is generous.
    double seconds = 240.0;
    // Called with the program's process id while it runs (to send it a signal, say).
    std::function<void (int)> whileRunning;
    // The largest file the program may write, as `ulimit -f` sets it (RLIMIT_FSIZE).
    std::optional<std::uint64_t> fileSizeBytes;
    // The program runs as on a file system without unnamed files: opening one with O_TMPFILE
    // fails with EOPNOTSUPP. False, and a skipped test, where this cannot be arranged.
    bool withoutUnnamedFiles = false;
    // Variables set in the program's environment, in place of this process's own of that name.
    std::vector<std::pair<juce::String, juce::String>> environment;
    // The umask the program starts with, in place of this process's own.
    std::optional<mode_t> umask;
    // What the program's standard output is: a file (read into ProgramRun::standardOutput, and
    // kept as standardOutputFile when one is given), or the writing end of a pipe or a socket
    // whose other end this process reads.
    enum class StandardOutput { file, pipe, socket };
    StandardOutput standardOutput = StandardOutput::file;
    std::optional<juce::File> standardOutputFile;
    // The working folder (empty) is removed after the program is started in it, as "rmdir ../g"
    // from inside g does.
    bool workingFolderRemoved = false;
    // Capabilities (CAP_FOWNER, CAP_CHOWN) the program runs without: root without CAP_FOWNER acts
    // on another user's file as any user does. Needs root; otherwise the program does not start
    // (exit status 127).
    std::vector<int> withoutCapabilities;
    // Folders entered one by one below the working folder before the program starts, so that the
    // program may run in a folder whose path is longer than PATH_MAX.
    std::vector<std::string> foldersEntered;
    // The user and group the program runs as (in place of root's: needs root), as `sudo -u` would
    // start it, in the same working folder.
    std::optional<std::pair<uid_t, gid_t>> user;
};

// Whether withoutUnnamedFiles can be arranged on this machine.
bool canRefuseUnnamedFiles();

// True, after saying so, when a case that needs withoutUnnamedFiles cannot run on this machine.
bool skippedForWantOfUnnamedFileRefusal (const juce::String& what, bool withoutUnnamedFiles);

ProgramRun runHostProgram (const juce::StringArray& args, const juce::File& workingFolder, const ProgramLimits& limits = {});

// Another program of the build (a test host, its arguments after it), run the same way.
ProgramRun runTestProgram (const std::vector<std::string>& words, const juce::File& workingFolder, const ProgramLimits& limits = {});

// The same with arguments that are bytes, UTF-8 or not.
ProgramRun runHostProgramWithBytes (const std::vector<std::string>& args, const juce::File& workingFolder, const ProgramLimits& limits = {});

// The program run by bash, with `typedArguments` after its name as a user types them at a prompt
// (in a UTF-8 locale, where bash reads $'\u200b'), so that a form the program showed, pasted
// there, reaches the program as the shell reads it.
ProgramRun runHostProgramThroughShell (const std::string& typedArguments, const juce::File& workingFolder, const ProgramLimits& limits = {});
