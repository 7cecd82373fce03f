// Holds COUNT heap blocks of the size of a library's thread-local block, loads the library (as a
// host loads a plug-in), uses its thread-local state, prints where this thread's block of it
// starts within its page, unloads the library and exits. thread-local-at-exit.sh picks COUNT so
// that the block starts 16 bytes into a page.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr std::size_t maxBlocks = 1 << 16;

// Reachable until the leak check at exit (a plain array: no destructor frees them first). Only
// where the library's block lands after them matters.
void* heldBlocks[maxBlocks];
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s LIBRARY COUNT\n", argv[0]);
        return 2;
    }

    const auto count = std::strtoul (argv[2], nullptr, 10);

    for (std::size_t i = 0; i < count && i < maxBlocks; ++i)
        heldBlocks[i] = std::malloc (16);

    auto* library = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        std::fprintf (stderr, "thread-local-at-exit: %s\n", dlerror());
        return 1;
    }

    auto countCall = reinterpret_cast<int* (*)()> (dlsym (library, "countCall"));
    const auto* block = countCall == nullptr ? nullptr : countCall();

    if (block == nullptr)
        return 1;

    std::printf ("page offset %u\n", (unsigned) ((std::uintptr_t) block % 4096));
    std::fflush (stdout);
    dlclose (library);
    return 0;
}
