/*
 * Reads the Linux /proc files to identify processes, walk their descendants and measure their
 * processor time. processOf(), isRunning() and cpuSecondsOf() all parse through statFields(),
 * whose empty result means that no usable entry was found. Nothing is cached: each call reads
 * /proc afresh, and processes may start or end between two reads.
 */
#include "ProcessTree.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace processtree
{
namespace
{
// The fields of /proc/PID/stat after the program's name (which may hold spaces and parentheses):
// fields[0] is the state, fields[11] and fields[12] the user and system time in clock ticks,
// fields[19] the start time.
std::vector<std::string> statFields (pid_t pid, std::string& name)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (file, text);
    const auto open = text.find ('(');
    // Searching from the end keeps parentheses inside the name: "7 (a (b) c) S 1" gives the name
    // "a (b) c" and the first field "S".
    const auto close = text.rfind (')');

    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};

    name = text.substr (open + 1, close - open - 1);
    std::istringstream rest (text.substr (close + 1));
    std::vector<std::string> fields;

    for (std::string field; rest >> field;)
        fields.push_back (field);

    // Callers index up to 19 after testing only for empty, so a shorter line must come back as
    // empty.
    return fields.size() > 19 ? fields : std::vector<std::string>();
}

// A child is listed under the thread that started it, so every thread's list is read.
std::vector<pid_t> childrenOf (pid_t pid)
{
    std::vector<pid_t> children;
    const auto taskFolder = "/proc/" + std::to_string (pid) + "/task";
    auto* tasks = opendir (taskFolder.c_str());

    // The process may have ended already; it then counts as having no children.
    if (tasks == nullptr)
        return children;

    while (const auto* entry = readdir (tasks))
    {
        if (entry->d_name[0] == '.')
            continue;

        std::ifstream list (taskFolder + "/" + entry->d_name + "/children");

        for (pid_t child; list >> child;)
            children.push_back (child);
    }

    closedir (tasks);
    return children;
}

// Goes depth first, so a process is listed before its own descendants; the starting pid is not
// listed.
void collectDescendants (pid_t pid, std::vector<Process>& found)
{
    for (const auto child : childrenOf (pid))
    {
        // A child can vanish after its parent's list was read; it is then skipped instead of being
        // stored with pid 0.
        if (const auto process = processOf (child); process.pid != 0)
            found.push_back (process);

        collectDescendants (child, found);
    }
}
} // namespace

Process processOf (pid_t pid)
{
    std::string name;
    const auto fields = statFields (pid, name);

    if (fields.empty())
        return {};

    return { pid, std::stoull (fields[19]), name };
}

std::vector<Process> descendantsOf (pid_t pid)
{
    std::vector<Process> found;
    collectDescendants (pid, found);
    return found;
}

bool isRunning (const Process& process)
{
    std::string name;
    const auto fields = statFields (process.pid, name);
    // The empty test must come first, as it guards the indexing. A different start time means the
    // id was reused; Z is a process that ended but is not reaped, X a dead one.
    return ! fields.empty() && std::stoull (fields[19]) == process.startTime && fields[0] != "Z" && fields[0] != "X";
}

std::string commandLineOf (pid_t pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/cmdline", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    // The kernel ends each argument with a null byte, the last one included, so "sleep" and "5"
    // become "sleep 5" with a trailing space.
    for (auto& c : text)
        if (c == '\0')
            c = ' ';

    return text;
}

double cpuSecondsOf (pid_t pid)
{
    std::string name;
    const auto fields = statFields (pid, name);

    if (fields.empty())
        return 0.0;

    // The counts are in clock ticks: 150 user and 50 system ticks at 100 per second give 2.0.
    return (double) (std::stoull (fields[11]) + std::stoull (fields[12])) / (double) sysconf (_SC_CLK_TCK);
}
} // namespace processtree
