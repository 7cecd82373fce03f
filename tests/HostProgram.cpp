/*
 * Runs a program in a forked child and gathers its exit status, outputs and peak memory into a
 * ProgramRun. The public run functions only prepare argument bytes and a readable command for
 * messages, then meet in runProgram. That function builds argv and the environment before the
 * fork, lets the child arrange its outputs, folder, limits and user in a fixed order before
 * execve, and lets the parent wait, kill on timeout and collect. StandardOutput is shared by both
 * sides of the fork, each using its own end. Timeouts and sanitizer reports are added as test
 * failures, yet the run is still returned.
 */
#include "HostProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <grp.h>
#include <csignal>
#include <cstddef>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace
{
const char* const sanitizerReports[] = { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                         "SUMMARY: UndefinedBehaviorSanitizer" };

#if defined(__x86_64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t thisArchitecture = AUDIT_ARCH_AARCH64;
#else
// Zero stands for an architecture the filter has no value for; refuseUnnamedFiles then gives false
// instead of installing anything.
constexpr std::uint32_t thisArchitecture = 0;
#endif

// A seccomp filter that fails every open() and openat() asking for an unnamed file with
// EOPNOTSUPP, as a file system without them does, and lets every other call through.
bool refuseUnnamedFiles()
{
    if (thisArchitecture == 0)
        return false;

    // The kernel's flag; the C library's O_TMPFILE also holds O_DIRECTORY.
    constexpr auto unnamedFlag = (std::uint32_t) (O_TMPFILE & ~O_DIRECTORY);
    // Byte offset of a system call argument's low 32 bits on these little-endian machines: the
    // arguments start at 16 and take 8 bytes each, so argument 1 is at 24 and argument 2 at 32.
    constexpr auto flagsOf = [] (int argument) { return (std::uint32_t) (offsetof (seccomp_data, args) + sizeof (std::uint64_t) * (size_t) argument); };

    // Jump counts are relative to the next instruction, so adding or removing one means
    // recounting. The architecture is checked first because call numbers differ between
    // architectures. open() has its flags in argument 1 and openat() in argument 2: the open
    // branch loads its own, then jumps 3 ahead, over the openat test, its allow and its load, to
    // the shared flag test.
    sock_filter program[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, thisArchitecture, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
#ifdef __NR_open
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, flagsOf (1)),
        BPF_JUMP (BPF_JMP | BPF_JA, 3, 0, 0),
#endif
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, flagsOf (2)),
        BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, unnamedFlag, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };

    sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };
    // Without no_new_privs the kernel takes a filter only from a process with CAP_SYS_ADMIN. Both
    // settings last through exec and cannot be undone.
    return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Takes the capabilities out of every set the program could get them back from at exec.
bool dropCapabilities (const std::vector<int>& capabilities)
{
    if (capabilities.empty())
        return true;

    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};

    if (syscall (SYS_capget, &header, data) != 0)
        return false;

    // The bounding set goes first, while the process still has the capabilities that dropping
    // needs; capset comes after the loop. Were the bounding set left alone, a root process would
    // gain the capability again at exec.
    for (const auto capability : capabilities)
    {
        if (prctl (PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;

        // Version 3 holds each set as two 32-bit words: capability 3 is bit 3 of data[0],
        // capability 33 is bit 1 of data[1].
        const auto bit = ~(1u << (capability % 32));
        data[capability / 32].effective &= bit;
        data[capability / 32].permitted &= bit;
        data[capability / 32].inheritable &= bit;
    }

    return syscall (SYS_capset, &header, data) == 0;
}

// The child starts as from a user's shell: every signal at its default action and none held
// back, whatever this test process does with them, and no core file left in the working folder.
bool startAfresh (const ProgramLimits& limits)
{
    // Ignored signals and the signal mask are inherited through exec, so both are reset here.
    // SIGKILL and SIGSTOP cannot be changed.
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP)
            signal (number, SIG_DFL);

    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);

    const struct rlimit noCore { 0, 0 };

    if (setrlimit (RLIMIT_CORE, &noCore) != 0)
        return false;

    if (limits.fileSizeBytes.has_value())
    {
        // Soft and hard limit are equal, so an unprivileged program cannot raise it. Standard
        // output and error count too when they are regular files. Writing past the limit raises
        // SIGXFSZ, whose default action ends the program.
        const struct rlimit fileSize { (rlim_t) *limits.fileSizeBytes, (rlim_t) *limits.fileSizeBytes };

        if (setrlimit (RLIMIT_FSIZE, &fileSize) != 0)
            return false;
    }

    if (limits.umask.has_value())
        ::umask (*limits.umask);

    return dropCapabilities (limits.withoutCapabilities) && (! limits.withoutUnnamedFiles || refuseUnnamedFiles());
}
} // namespace

bool canRefuseUnnamedFiles()
{
    // Tried in a child because an installed filter would stay on this test process for the rest of
    // its life. _exit keeps the child from flushing copied buffers or running exit handlers.
    const auto child = fork();

    if (child == 0)
    {
        if (! refuseUnnamedFiles())
            _exit (1);

        const auto descriptor = open ("/tmp", O_TMPFILE | O_RDWR, 0600);
        _exit (descriptor < 0 && errno == EOPNOTSUPP ? 0 : 1);
    }

    int status = 0;
    return child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

bool skippedForWantOfUnnamedFileRefusal (const juce::String& what, bool withoutUnnamedFiles)
{
    // Worked out at the first call and kept, so the trial fork happens once per process.
    static const bool namedFilesOnly = canRefuseUnnamedFiles();

    if (! withoutUnnamedFiles || namedFilesOnly)
        return false;

    std::cout << "[ SKIPPED  ] " << what << ": a seccomp filter cannot be installed here" << std::endl;
    return true;
}

ProgramRun runHostProgram (const juce::StringArray& args, const juce::File& workingFolder, const ProgramLimits& limits)
{
    std::vector<std::string> bytes;

    for (const auto& arg : args)
        bytes.push_back (arg.toStdString());

    return runHostProgramWithBytes (bytes, workingFolder, limits);
}

namespace
{
// The standard output the program is given: a file, or one end of a pipe or a socket pair whose
// other end this process reads once the program has ended (it writes a line at most there).
struct StandardOutput
{
    // A temporary file is used when the caller names none, and `kept` tells the destructor which
    // case it is. If the pipe or socket pair cannot be made, both ends stay -1, openForChild gives
    // -1 and the child exits with 127.
    explicit StandardOutput (const ProgramLimits& limits)
        : file (limits.standardOutputFile.value_or (juce::File::createTempFile ("kestrune-host-stdout"))), kept (limits.standardOutputFile.has_value())
    {
        using Kind = ProgramLimits::StandardOutput;

        if (limits.standardOutput == Kind::pipe && pipe2 (ends, O_CLOEXEC) != 0)
            ends[0] = ends[1] = -1;

        if (limits.standardOutput == Kind::socket && socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            ends[0] = ends[1] = -1;

        isFile = limits.standardOutput == Kind::file;
    }

    ~StandardOutput()
    {
        for (const auto end : ends)
            if (end >= 0)
                ::close (end);

        if (! kept)
            file.deleteFile();
    }

    // In the child, between fork and exec.
    int openForChild() const
    {
        return isFile ? open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : ends[1];
    }

    // Called by the parent after the fork. Setting -1 keeps the destructor from closing the same
    // number twice, when it might already belong to another file.
    void closeWritingEnd()
    {
        if (ends[1] >= 0)
            ::close (ends[1]);

        ends[1] = -1;
    }

    juce::String read()
    {
        if (isFile)
            return file.loadFileAsString();

        juce::MemoryOutputStream text;
        char buffer[4096];
        // Non-blocking, so that a process left behind with the writing end open cannot make this
        // read wait: an empty pipe gives -1 and ends the loop.
        fcntl (ends[0], F_SETFL, O_NONBLOCK);

        for (ssize_t got = 0; (got = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            text.write (buffer, (size_t) got);

        return text.toUTF8();
    }

    juce::File file;
    bool kept = false, isFile = true;
    int ends[2] { -1, -1 };
};

// `words` must hold at least the program's path, and is taken by value because argv points into
// its strings. execve does not search PATH, and a relative path is resolved from the folder the
// child has entered by then.
ProgramRun runProgram (std::vector<std::string> words, const juce::String& shownCommand, const juce::File& workingFolder,
                       const ProgramLimits& limits)
{
    StandardOutput standardOutput (limits);
    const auto errFile = juce::File::createTempFile ("kestrune-host-stderr");

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    // Made before the fork: the child only calls what is safe between a fork and an exec.
    std::vector<std::string> variables;
    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        // The "=" is part of the match: overriding LC_ALL drops "LC_ALL=C" but keeps "LC_ALLOW=1".
        const auto overridden = std::any_of (limits.environment.begin(), limits.environment.end(),
                                             [&text] (const auto& pair) { return text.rfind (pair.first.toStdString() + "=", 0) == 0; });
        if (! overridden)
            variables.push_back (text);
    }
    for (const auto& [name, value] : limits.environment)
        variables.push_back (name.toStdString() + "=" + value.toStdString());

    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    ProgramRun run;
    const auto child = fork();

    if (child == 0)
    {
        const auto out = standardOutput.openForChild();
        const auto err = open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        // The folder is entered before it is removed, since a removed one could no longer be
        // entered by path. dup2's copies lack the close-on-exec flag, so they outlive exec while
        // the pipe ends do not. Any failed step gives 127, the same status as a failed execve.
        if (out < 0 || err < 0 || chdir (workingFolder.getFullPathName().toRawUTF8()) != 0
            || (limits.workingFolderRemoved && rmdir (workingFolder.getFullPathName().toRawUTF8()) != 0)
            || dup2 (out, STDOUT_FILENO) < 0 || dup2 (err, STDERR_FILENO) < 0 || ! startAfresh (limits))
            _exit (127);

        // One chdir per folder keeps each path short, as a single path is limited to PATH_MAX.
        for (const auto& folder : limits.foldersEntered)
            if (chdir (folder.c_str()) != 0)
                _exit (127);

        // Last, since the earlier steps may need root, and the 0600 output files are already open.
        // Groups go before the user: after setuid the process may no longer change them.
        if (limits.user.has_value()
            && (setgroups (0, nullptr) != 0 || setgid (limits.user->second) != 0 || setuid (limits.user->first) != 0))
            _exit (127);

        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    standardOutput.closeWritingEnd();
    int status = 0;

    if (child > 0)
    {
        // Runs before the deadline is set, so its time is not counted. The child may not have
        // reached exec yet, but its process id cannot be reused, as it has not been waited for.
        if (limits.whileRunning)
            limits.whileRunning (child);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * limits.seconds;
        struct rusage usage {};
        pid_t ended = 0;

        // wait4 gives 0 while the child runs, its id once it has ended and -1 on error; it also
        // fills in the resource usage.
        while ((ended = wait4 (child, &status, WNOHANG, &usage)) == 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
            usleep (5000);

        if (ended == 0)
        {
            run.timedOut = true;
            kill (child, SIGKILL);
            // Waits without WNOHANG so that the killed child is reaped and its usage still
            // recorded.
            ended = wait4 (child, &status, 0, &usage);
            ADD_FAILURE() << shownCommand << " still ran after " << limits.seconds << " s";
        }

        if (ended == child)
        {
            // A signal is shown as a shell does: SIGKILL, 9, gives 137. exitCode stays -1 when the
            // fork or the wait failed.
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            run.peakKilobytes = usage.ru_maxrss;
        }
    }

    run.standardOutput = standardOutput.read();
    run.standardError = errFile.loadFileAsString();
    run.output = "stdout:\n" + run.standardOutput + "\nstderr:\n" + run.standardError;
    errFile.deleteFile();

    for (const auto* report : sanitizerReports)
        if (run.standardOutput.contains (report) || run.standardError.contains (report))
            ADD_FAILURE() << "sanitizer report from " << shownCommand << "\n" << run.standardError;

    return run;
}
} // namespace

ProgramRun runHostProgramWithBytes (const std::vector<std::string>& args, const juce::File& workingFolder, const ProgramLimits& limits)
{
    juce::StringArray shownArgs { "kestrune-host" };
    std::vector<std::string> words { KESTRUNE_HOST_PROGRAM };

    for (const auto& arg : args)
    {
        words.push_back (arg);
        // Only for messages; the program gets the untouched bytes in `words`.
        shownArgs.add (juce::String::fromUTF8 (arg.data(), (int) arg.size()));
    }

    return runProgram (words, shownArgs.joinIntoString (" "), workingFolder, limits);
}

ProgramRun runTestProgram (const std::vector<std::string>& words, const juce::File& workingFolder, const ProgramLimits& limits)
{
    juce::StringArray shown;

    for (const auto& word : words)
        shown.add (juce::String::fromUTF8 (word.data(), (int) word.size()));

    return runProgram (words, shown.joinIntoString (" "), workingFolder, limits);
}

ProgramRun runHostProgramThroughShell (const std::string& typedArguments, const juce::File& workingFolder, const ProgramLimits& limits)
{
    auto inUtf8Locale = limits;
    inUtf8Locale.environment.emplace_back ("LC_ALL", "C.UTF-8");
    // The word after the command string becomes $0, so the program's path is never parsed as shell
    // text, while typedArguments is: 'a b' c reaches the program as two arguments. exec replaces
    // bash, so the process id, exit status and timeout kill concern the program itself.
    return runProgram ({ "/bin/bash", "-c", "exec \"$0\" " + typedArguments, KESTRUNE_HOST_PROGRAM },
                       "bash: kestrune-host " + juce::String::fromUTF8 (typedArguments.data(), (int) typedArguments.size()), workingFolder,
                       inUtf8Locale);
}
