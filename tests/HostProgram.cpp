#include "HostProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <vector>

namespace
{
const char* const sanitizerReports[] = { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                         "SUMMARY: UndefinedBehaviorSanitizer" };
} // namespace

ProgramRun runHostProgram (const juce::StringArray& args, const juce::File& workingFolder, const ProgramLimits& limits)
{
    const auto outFile = juce::File::createTempFile ("kestrune-host-stdout");
    const auto errFile = juce::File::createTempFile ("kestrune-host-stderr");

    std::vector<std::string> words { KESTRUNE_HOST_PROGRAM };
    for (const auto& arg : args)
        words.push_back (arg.toStdString());

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    ProgramRun run;
    const auto child = fork();

    if (child == 0)
    {
        const auto out = open (outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const auto err = open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        if (out < 0 || err < 0 || chdir (workingFolder.getFullPathName().toRawUTF8()) != 0
            || dup2 (out, STDOUT_FILENO) < 0 || dup2 (err, STDERR_FILENO) < 0)
            _exit (127);

        execv (argv[0], argv.data());
        _exit (127);
    }

    int status = 0;

    if (child > 0)
    {
        if (limits.whileRunning)
            limits.whileRunning (child);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * limits.seconds;
        struct rusage usage {};
        pid_t ended = 0;

        while ((ended = wait4 (child, &status, WNOHANG, &usage)) == 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
            usleep (5000);

        if (ended == 0)
        {
            run.timedOut = true;
            kill (child, SIGKILL);
            ended = wait4 (child, &status, 0, &usage);
            ADD_FAILURE() << "kestrune-host " << args.joinIntoString (" ") << " still ran after " << limits.seconds << " s";
        }

        if (ended == child)
        {
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            run.peakKilobytes = usage.ru_maxrss;
        }
    }

    run.standardOutput = outFile.loadFileAsString();
    run.standardError = errFile.loadFileAsString();
    run.output = "stdout:\n" + run.standardOutput + "\nstderr:\n" + run.standardError;
    outFile.deleteFile();
    errFile.deleteFile();

    for (const auto* report : sanitizerReports)
        if (run.standardOutput.contains (report) || run.standardError.contains (report))
            ADD_FAILURE() << "sanitizer report from kestrune-host " << args.joinIntoString (" ") << "\n" << run.standardError;

    return run;
}
