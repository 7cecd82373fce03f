#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

bool writePng (const juce::Image& image, const juce::File& target, juce::String& error)
{
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace kestrune::host
