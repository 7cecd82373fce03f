#include "ScreenCapture.h"

#include "FileReplacement.h"
#include "MessageText.h"
#include "SystemReason.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrune::host
{
juce::Image captureScreenArea (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    auto* xImage = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                              (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (xImage == nullptr)
    {
        XCloseDisplay (display);
        return {};
    }

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (xImage, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                  (juce::uint8) (pixel & 0xff)));
        }

    XDestroyImage (xImage);
    XCloseDisplay (display);
    return image;
}

bool showsAPage (const juce::Image& image)
{
    if (image.isNull())
        return false;

    std::unordered_map<juce::uint32, int> counts;
    auto mostCommon = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            mostCommon = juce::jmax (mostCommon, ++counts[image.getPixelAt (x, y).getARGB()]);

    return mostCommon < image.getWidth() * image.getHeight() * 9 / 10;
}

namespace
{
// The temporary file of the picture being written, while it exists, for a stop that ends the
// process. Its making and its move into place each happen under the lock, so that a stop never
// sees a file that exists but is not named here.
std::timed_mutex pictureChanges;
int unfinishedFolder = -1;
std::string unfinishedName;

bool writeAll (int descriptor, const void* data, size_t bytes)
{
    auto* cursor = static_cast<const char*> (data);

    while (bytes > 0)
    {
        const auto written = ::write (descriptor, cursor, bytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        cursor += written;
        bytes -= (size_t) written;
    }

    return true;
}

// The system's words, and where the file system is full, what the room is needed for.
juce::String failureReason (int error, const OutputTarget& target, size_t pictureBytes)
{
    if (error == 0)
        return "the picture could not be made";

    const auto reason = systemReason (error);

    if (error != ENOSPC && error != EDQUOT)
        return reason;

    return reason + (target.existing.has_value() ? "; the older file is kept until the new one is complete, so both must fit" : "")
           + "; the picture takes " + juce::File::descriptionOfSizeInBytes ((juce::int64) pictureBytes);
}
} // namespace

bool checkScreenshotName (const OutputTarget& target, juce::String& error)
{
    if (target.existing.has_value())
        return true;

    struct stat made {};
    const auto folder = target.folderDescriptor();

    if (const auto reason = whyNoNewFileThere (target, makePlaceholder (folder, target.name, made)))
    {
        error = target.refusal (*reason);
        return false;
    }

    // Made where the path was found to lead; the kernel's own walk, with its protections, must
    // lead there too.
    const auto reason = whyPathDoesNotLeadTo (target, made);
    removePlaceholder (folder, target.name, made);

    if (! reason.has_value())
        return true;

    error = target.refusal (*reason);
    return false;
}

bool writePng (const juce::Image& image, const juce::File& target, juce::String& error)
{
    const auto checked = checkedOutputTarget (target.getFullPathName().toStdString(), error);
    return checked.has_value() && checkScreenshotName (*checked, error) && writePng (image, *checked, error);
}

bool writePng (const juce::Image& image, const OutputTarget& target, juce::String& error)
{
    juce::MemoryOutputStream encoded;
    const auto cannotWrite = [&] (int reason)
    {
        error = target.refusal (failureReason (reason, target, encoded.getDataSize()));
        return false;
    };

    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
        return cannotWrite (0);

    // Written beside the target in the folder it was checked in, and moved over it once complete,
    // so that no half-written picture is ever left under the target's name.
    const auto folder = target.folderDescriptor();
    std::string temporary;
    std::unique_lock<std::timed_mutex> change (pictureChanges);
    const auto descriptor = createPrivateFile (folder, ".kestrune-screenshot-", temporary);

    if (descriptor < 0)
        return cannotWrite (errno);

    unfinishedFolder = folder;
    unfinishedName = temporary;
    change.unlock();

    // Whatever happens from here on, the temporary file is no longer named once it is gone.
    const juce::ScopeGuard forgetTemporary { [&change]
    {
        if (! change.owns_lock())
            change.lock();

        unfinishedName.clear();
        unfinishedFolder = -1;
    } };

    auto reason = writeAll (descriptor, encoded.getData(), encoded.getDataSize()) && fsync (descriptor) == 0 ? 0 : errno;

    if (::close (descriptor) != 0 && reason == 0)
        reason = errno;

    change.lock();

    // Only a regular file is ever replaced: the target was checked before the picture was taken,
    // and is looked at again as the picture takes its place (a new one's through a placeholder
    // made then, so that it gets a new file's permissions).
    const auto placement = reason == 0 ? putInPlace (folder, temporary, target.name) : Placement { reason };

    if (placement.succeeded())
    {
        if (placement.warning.isNotEmpty())
            printError ("editor", "warning: " + target.named() + ": " + placement.warning);

        return true;
    }

    unlinkat (folder, temporary.c_str(), 0);

    if (placement.refusal.isNotEmpty())
    {
        error = target.refusal (placement.refusal);
        return false;
    }

    return cannotWrite (placement.error);
}

void removeUnfinishedPicture()
{
    // Kept locked until the process ends: no picture is made or moved into place after this. A
    // write that holds the lock for more than a moment is stuck, and is left as it is.
    if (pictureChanges.try_lock_for (std::chrono::seconds (1)) && ! unfinishedName.empty())
        unlinkat (unfinishedFolder, unfinishedName.c_str(), 0);
}
} // namespace kestrune::host
