# Settings shared by every target that compiles JUCE modules.
set(KESTRUNE_JUCE_CONFIG
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

function(kestrune_use_system_codecs target)
    target_link_libraries(${target} PRIVATE ZLIB::ZLIB PNG::PNG JPEG::JPEG)
endfunction()

# Nearly all of the compile time of one of the project's files goes into reading the framework's
# headers, so each target that compiles many of them reads the headers once, into a precompiled
# header. The framework's own module files set options before they include their headers, so they
# are compiled as they are.
file(GLOB kestruneJuceModuleSources
    "${KESTRUNE_JUCE_DIR}/modules/*/juce_*.cpp"
    "${KESTRUNE_JUCE_DIR}/modules/*/juce_*.c")

function(kestrune_skip_precompiled_headers_for_juce target)
    set_source_files_properties(${kestruneJuceModuleSources} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# kestrune_precompile_headers(target <header>...): the given headers, for the target's C++ files.
function(kestrune_precompile_headers target)
    set(headers)
    foreach(header IN LISTS ARGN)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
    kestrune_skip_precompiled_headers_for_juce(${target})
endfunction()

# kestrune_reuse_precompiled_headers(target from): a small target compiled with the same options as
# 'from' uses its precompiled header instead of making its own.
function(kestrune_reuse_precompiled_headers target from)
    target_precompile_headers(${target} REUSE_FROM ${from})
    kestrune_skip_precompiled_headers_for_juce(${target})
endfunction()

# Files that read none of the large framework headers compile faster without the precompiled
# header than with it: loading it costs several seconds of a loaded machine.
function(kestrune_skip_precompiled_headers)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Release builds without sanitizers optimise the engine across its files at link time: its files
# are compiled with the link-time form beside their ordinary code (kestrune_compile_engine_for_lto),
# and a program or plug-in that should run the engine as it ships links with it
# (kestrune_link_engine_optimised). Floating point stays as everywhere else, so the output is
# bit-identical; every other target links the ordinary code.
if(NOT KESTRUNE_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Release")
    set(KESTRUNE_ENGINE_LTO ON)
else()
    set(KESTRUNE_ENGINE_LTO OFF)
endif()

function(kestrune_compile_engine_for_lto)
    if(KESTRUNE_ENGINE_LTO)
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-flto=auto;-ffat-lto-objects")
    endif()
endfunction()

function(kestrune_link_engine_optimised target)
    if(KESTRUNE_ENGINE_LTO)
        target_link_options(${target} PRIVATE -flto=auto ${KESTRUNE_FP_FLAGS})
    endif()
endfunction()
