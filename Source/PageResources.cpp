/*
 * Answers the browser's requests for page files from data built into the plug-in, so nothing is
 * read from disk. A path is compared whole and with its case against a fixed table, and a query
 * string is not stripped, so only the listed spellings are found. A miss is logged and gives
 * nullopt.
 */
#include "PluginEditor.h"

#include <KestrunePageData.h>

#include <cstring>

namespace
{
// Points at the embedded data without owning it. The size is stored because images and fonts can
// contain zero bytes, so their end cannot be found as a string's can.
struct PageFile
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
};

// Tested in this order; the first exact match wins.
const PageFile pageFiles[] = {
    { "/", PageData::index_html, PageData::index_htmlSize, "text/html" },
    { "/index.html", PageData::index_html, PageData::index_htmlSize, "text/html" },
    { "/js/i18n.js", PageData::i18n_js, PageData::i18n_jsSize, "application/javascript; charset=utf-8" },
    { "/js/juce/index.js", PageData::index_js, PageData::index_jsSize, "application/javascript" },
    { "/js/juce/check_native_interop.js", PageData::check_native_interop_js, PageData::check_native_interop_jsSize,
      "application/javascript" },
    { "/modules/preset-manager.js", PageData::presetmanager_js, PageData::presetmanager_jsSize, "application/javascript" },
    { "/img/paper.jpg", PageData::paper_jpg, PageData::paper_jpgSize, "image/jpeg" },
    { "/img/specimen.webp", PageData::specimen_webp, PageData::specimen_webpSize, "image/webp" },
    { "/css/eb-garamond.css", PageData::ebgaramond_css, PageData::ebgaramond_cssSize, "text/css; charset=utf-8" },
    { "/fonts/EBGaramond-Regular.woff2", PageData::EBGaramondRegular_woff2, PageData::EBGaramondRegular_woff2Size, "font/woff2" },
    { "/fonts/EBGaramond-Italic.woff2", PageData::EBGaramondItalic_woff2, PageData::EBGaramondItalic_woff2Size, "font/woff2" },
    { "/fonts/EBGaramond-Bold.woff2", PageData::EBGaramondBold_woff2, PageData::EBGaramondBold_woff2Size, "font/woff2" },
};
} // namespace

// Every request gets its own copy: the browser takes ownership of the bytes.
std::optional<juce::WebBrowserComponent::Resource> KestruneAudioProcessorEditor::getResource (const juce::String& path)
{
    for (const auto& file : pageFiles)
    {
        if (path == file.path)
        {
            std::vector<std::byte> bytes ((size_t) file.size);

            // An empty vector's data() may be null, and memcpy must not be given a null pointer
            // even for zero bytes.
            if (file.size > 0)
                std::memcpy (bytes.data(), file.data, bytes.size());

            return juce::WebBrowserComponent::Resource { std::move (bytes), file.mimeType };
        }
    }

    juce::Logger::writeToLog ("Resource not found: " + path);
    return std::nullopt;
}
