# The page and everything it loads, compiled into the module as constant data. The resource names
# the framework's generator derives from the file names (index_html, EBGaramondBold_woff2, ...) are
# the names the editor's resource provider uses.
set(KESTRUNE_PAGE_DIR "${CMAKE_SOURCE_DIR}/Source/page")
set(KESTRUNE_FRONTEND_DIR "${KESTRUNE_JUCE_DIR}/modules/juce_gui_extra/native/javascript")
set(KESTRUNE_FONT_DIR "${CMAKE_SOURCE_DIR}/third_party/page-fonts" CACHE PATH
    "Folder with the page's EB Garamond WOFF2 files (made by the page's setup step)")

set(kestrunePageFonts)
set(missingFonts)
foreach(face Regular Italic Bold)
    set(font "${KESTRUNE_FONT_DIR}/EBGaramond-${face}.woff2")
    if(NOT EXISTS "${font}")
        list(APPEND missingFonts "EBGaramond-${face}.woff2")
        set(font "${CMAKE_BINARY_DIR}/page-font-placeholders/EBGaramond-${face}.woff2")
        file(WRITE "${font}" "")
    endif()
    list(APPEND kestrunePageFonts "${font}")
endforeach()

list(GET kestrunePageFonts 0 firstFont)
get_filename_component(fontDir "${firstFont}" DIRECTORY)
# The tests compare what the module serves with these files.
set(KESTRUNE_PAGE_FONT_DIR "${fontDir}" CACHE INTERNAL "")
set(KESTRUNE_PAGE_DIR "${KESTRUNE_PAGE_DIR}" CACHE INTERNAL "")
set(KESTRUNE_FRONTEND_DIR "${KESTRUNE_FRONTEND_DIR}" CACHE INTERNAL "")

if(missingFonts)
    message(STATUS "Page fonts not found in ${KESTRUNE_FONT_DIR} (${missingFonts}): "
                   "the module serves empty font files and the page falls back to its other fonts")
endif()

juce_add_binary_data(KestrunePageData
    NAMESPACE PageData
    HEADER_NAME KestrunePageData.h
    SOURCES
        "${KESTRUNE_PAGE_DIR}/index.html"
        "${KESTRUNE_PAGE_DIR}/js/i18n.js"
        "${KESTRUNE_FRONTEND_DIR}/index.js"
        "${KESTRUNE_FRONTEND_DIR}/check_native_interop.js"
        "${KESTRUNE_PAGE_DIR}/modules/preset-manager.js"
        "${KESTRUNE_PAGE_DIR}/img/paper.jpg"
        "${KESTRUNE_PAGE_DIR}/img/specimen.webp"
        "${KESTRUNE_PAGE_DIR}/css/eb-garamond.css"
        ${kestrunePageFonts})
# The page's files are the plug-in's own: not exported from the bundle, where a host that happens
# to define the same names would otherwise have the plug-in bind to its copies.
set_target_properties(KestrunePageData PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
