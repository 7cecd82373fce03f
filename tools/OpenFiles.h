#pragma once

namespace kestrune::host
{
// Entries of /proc/self/fd, counted before and after a piece of work to see whether it leaks files,
// sockets or pipes. Returns 0 when the folder cannot be read.
int openFileDescriptors();
} // namespace kestrune::host
