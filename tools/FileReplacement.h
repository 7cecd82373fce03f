#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace kestrune::host
{
// What a file that is not a regular one is, for messages ("a named pipe (FIFO)"); none for a
// regular file.
std::optional<juce::String> whatIsNotRegular (const struct stat& info);

// The files a command writes through are its own until they are complete: only this process may
// read or write them (mode 0600 and no access list), whatever the folder's default access list, its
// set-group-ID bit or the umask would give a new file. Each returns a descriptor open for reading
// and writing, or -1 with errno set.
// A name for a temporary file: the prefix and six random letters.
std::string temporaryName (const char* prefix, juce::Random& random);

// A file without a name (O_TMPFILE) in the folder; -1 where the file system or the kernel has none.
int createUnnamedPrivateFile (int folder);
// A new file beside the target, named `prefix` and six random letters; its name is left in `name`.
int createPrivateFile (int folder, const char* prefix, std::string& name);

// The empty file that holds a new target's name from the start, made as the shell's `>` makes a new
// file: mode 0666 under the umask (or under the folder's default access list, which it takes), in
// the folder's group where the folder is set-group-ID. So the file system judges the name (its
// length, its characters) before any work is done, and the complete file later takes over this
// file's permissions as it would an older file's. Returns 0 and the file's identity in `made`, or
// the system's reason.
int makePlaceholder (int folder, const std::string& name, struct stat& made);

// Removes the placeholder, but only while the name still holds that very file, empty.
void removePlaceholder (int folder, const std::string& name, const struct stat& made);

// Whether the name holds that very file.
bool holdsFile (int folder, const std::string& name, const struct stat& file);

// How the final step of writing a file ended: error is 0 once the file is in place, else the
// system's reason; refusal says why it was not put in place when something that is not a
// regular file took the name meanwhile (error is then 0 too). A warning says what of the older
// file's access could not be carried over, for a file that is in place all the same.
struct Placement
{
    Placement() = default;
    Placement (int systemError, juce::String refusalText = {}, juce::String warningText = {})
        : error (systemError), refusal (std::move (refusalText)), warning (std::move (warningText))
    {
    }

    int error = 0;
    juce::String refusal;
    juce::String warning;

    bool succeeded() const { return error == 0 && refusal.isEmpty(); }
};

// The final step of writing a file: the complete file, named `temporary` in `folder`, takes
// `name`'s place there. It replaces only a regular file, or nothing: what holds the name is looked
// at right before, and where the file system can, the two names are exchanged in one step
// (RENAME_EXCHANGE) and what came out is looked at again, so that a FIFO, a device, a folder, a
// socket or a link that took the name at the last moment is put back as it was.
// Before it replaces a regular file (an older file or the placeholder of a new one), the new file
// takes over what `cp -a` keeps of that file where this process may set it: its owner and group,
// its extended attributes (user.* and any other this process may set; not a file capability or an
// integrity signature, which belong to the old content), its access list and its permission bits
// (not set-user-ID, set-group-ID or sticky). Nobody gets access the old file did not give: where
// the group cannot be kept, the new file gives the group's place no access; where the access list
// cannot be set, the new file's permission bits give the group no more than the list gave the
// file's group, and named users and groups nothing (with a warning). Where the name was left free
// meanwhile, a new placeholder takes it first, so that the new file gets a new file's permissions.
Placement putInPlace (int folder, const std::string& temporary, const std::string& name);
} // namespace kestrune::host
