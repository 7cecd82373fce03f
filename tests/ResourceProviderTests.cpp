/*
 * Checks the files that the editor's web page can request. A path goes to getResource, which
 * returns the bytes and a MIME type or nothing, and the tests compare this with the source files
 * on disk, read at run time. Paths must match exactly, a miss writes one log line, a hit writes
 * none, and a caller owns the data it receives.
 */
#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "PresetTestSupport.h"

namespace
{
using Resource = juce::WebBrowserComponent::Resource;

struct ServedFile
{
    const char* path;
    juce::File source;
    const char* mimeType;
};

// The source folders come from build definitions, so the tests do not depend on the working
// directory.
juce::File pageFile (const char* relative) { return juce::File (KESTRUNE_PAGE_DIR).getChildFile (relative); }
juce::File frontendFile (const char* name) { return juce::File (KESTRUNE_FRONTEND_DIR).getChildFile (name); }
juce::File fontFile (const char* name) { return juce::File (KESTRUNE_PAGE_FONT_DIR).getChildFile (name); }

std::vector<std::byte> bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks need a function that returns
    // void. If loading fails, the error names the file and the test goes on to compare what was
    // read.
    EXPECT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();
    const auto* begin = static_cast<const std::byte*> (block.getData());
    return { begin, begin + block.getSize() };
}

const std::vector<ServedFile>& servedFiles()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<ServedFile> files {
        { "/", pageFile ("index.html"), "text/html" },
        { "/index.html", pageFile ("index.html"), "text/html" },
        { "/js/i18n.js", pageFile ("js/i18n.js"), "application/javascript; charset=utf-8" },
        { "/js/juce/index.js", frontendFile ("index.js"), "application/javascript" },
        { "/js/juce/check_native_interop.js", frontendFile ("check_native_interop.js"), "application/javascript" },
        { "/modules/preset-manager.js", pageFile ("modules/preset-manager.js"), "application/javascript" },
        { "/img/paper.jpg", pageFile ("img/paper.jpg"), "image/jpeg" },
        { "/img/specimen.webp", pageFile ("img/specimen.webp"), "image/webp" },
        { "/css/eb-garamond.css", pageFile ("css/eb-garamond.css"), "text/css; charset=utf-8" },
        { "/fonts/EBGaramond-Regular.woff2", fontFile ("EBGaramond-Regular.woff2"), "font/woff2" },
        { "/fonts/EBGaramond-Italic.woff2", fontFile ("EBGaramond-Italic.woff2"), "font/woff2" },
        { "/fonts/EBGaramond-Bold.woff2", fontFile ("EBGaramond-Bold.woff2"), "font/woff2" },
    };
    return files;
}
} // namespace

TEST (ResourceProvider, ServesEveryPageFileWithItsBytesAndMimeType)
{
    LogCapture log;

    for (const auto& file : servedFiles())
    {
        // Adds the path to a failure message, without which a failed row of the table could not be
        // told apart.
        SCOPED_TRACE (file.path);
        const auto resource = KestruneAudioProcessorEditor::getResource (file.path);
        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, file.mimeType);
        EXPECT_EQ (resource->data, bytesOf (file.source));
    }

    // One capture spans all the requests, so a single logged line for any served path fails the
    // test.
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST (ResourceProvider, RootAndIndexAreTheSamePage)
{
    const auto root = KestruneAudioProcessorEditor::getResource ("/");
    const auto index = KestruneAudioProcessorEditor::getResource ("/index.html");
    ASSERT_TRUE (root.has_value() && index.has_value());
    EXPECT_FALSE (root->data.empty());
    EXPECT_EQ (root->data, index->data);
}

TEST (ResourceProvider, PaperTextureIsPngServedAsJpeg)
{
    const auto paper = KestruneAudioProcessorEditor::getResource ("/img/paper.jpg");
    ASSERT_TRUE (paper.has_value());
    const std::vector<std::byte> pngSignature { std::byte { 0x89 }, std::byte { 'P' }, std::byte { 'N' }, std::byte { 'G' },
                                                std::byte { 0x0D }, std::byte { 0x0A }, std::byte { 0x1A }, std::byte { 0x0A } };
    // The size is checked first because this form of std::equal reads eight bytes from the data
    // without knowing where it ends.
    ASSERT_GE (paper->data.size(), pngSignature.size());
    EXPECT_TRUE (std::equal (pngSignature.begin(), pngSignature.end(), paper->data.begin()));
    EXPECT_EQ (paper->mimeType, "image/jpeg");
}

TEST (ResourceProvider, OnlyExactPathsMatchAndEachMissLogsOneLine)
{
    // Near misses by kind: letter case, no leading slash, folders, a query or fragment, dot
    // segments, percent encoding and stray spaces. "/%69ndex.html" would decode to the index page,
    // so a miss shows that paths are not decoded before matching.
    const char* const misses[] = {
        "/Index.html", "/INDEX.HTML", "index.html", "js/i18n.js", "/js/", "/js", "/img/", "", "/index.html?x=1",
        "/index.html#top", "/./index.html", "/fonts/../index.html", "/%69ndex.html", " /index.html", "/index.html ",
        "/js/juce/", "/fonts/EBGaramond-regular.woff2", "//",
    };

    for (const auto* path : misses)
    {
        SCOPED_TRACE (path);
        // A new capture for each path makes the comparison below mean exactly one line for this
        // miss.
        LogCapture log;
        EXPECT_FALSE (KestruneAudioProcessorEditor::getResource (path).has_value());
        EXPECT_EQ (log.lines, juce::StringArray { "Resource not found: " + juce::String (path) });
    }
}

TEST (ResourceProvider, EveryRequestGetsItsOwnCopy)
{
    auto first = KestruneAudioProcessorEditor::getResource ("/js/juce/index.js");
    const auto second = KestruneAudioProcessorEditor::getResource ("/js/juce/index.js");
    ASSERT_TRUE (first.has_value() && second.has_value());
    ASSERT_FALSE (first->data.empty());
    // Different addresses show separate buffers. The write below then shows that neither the
    // second result nor a later request sees the change.
    EXPECT_NE (first->data.data(), second->data.data());

    // A further copy, so the reference bytes do not depend on either result.
    const auto original = second->data;
    first->data[0] = std::byte { 0 };
    EXPECT_EQ (KestruneAudioProcessorEditor::getResource ("/js/juce/index.js")->data, original);
    EXPECT_EQ (second->data, original);
}
