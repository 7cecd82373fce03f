#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What /proc says of the processes a test started and of those they started in turn. A process
// is named by its id and its start time, so that an id used again by a later process is never
// taken for the one the test saw.
namespace processtree
{
struct Process
{
    pid_t pid = 0;
    unsigned long long startTime = 0;
    std::string name; // the kernel's short name of its program
};

// The process as it runs now; pid 0 when there is no such process.
Process processOf (pid_t pid);

// Its children, and all of theirs, as they are now.
std::vector<Process> descendantsOf (pid_t pid);

// Whether the process still runs: it exists, is the same process, and has not ended (a process
// that has ended but is not yet reaped by its parent counts as ended).
bool isRunning (const Process& process);

// Its command line, the arguments joined by spaces.
std::string commandLineOf (pid_t pid);

// Processor time the process has used, user and system, in seconds.
double cpuSecondsOf (pid_t pid);
} // namespace processtree
