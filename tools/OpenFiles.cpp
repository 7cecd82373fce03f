/*
 * Counts this process's open descriptors, with ".", ".." and the listing's own descriptor included
 * each time.
 */
#include "OpenFiles.h"

#include <dirent.h>

namespace kestrune::host
{
int openFileDescriptors()
{
    int count = 0;

    if (auto* folder = opendir ("/proc/self/fd"))
    {
        while (readdir (folder) != nullptr)
            ++count;

        closedir (folder);
    }

    return count;
}
} // namespace kestrune::host
