# kestrune_add_host_test_executable(name source...): a test program that loads the built bundle
# through the host program's classes, with the host tests' main.
function(kestrune_add_host_test_executable name)
    add_executable(${name} HostTestMain.cpp TemporaryHome.cpp ${ARGN})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/Source"
                                               "${PROJECT_SOURCE_DIR}/tools")
    target_link_libraries(${name} PRIVATE KestruneHostLib GTest::gtest dl)
    kestrune_share_test_precompiled_headers(${name})
    add_dependencies(${name} Kestrune_VST3)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS host TIMEOUT 300)
endfunction()

# End-to-end tests: the built bundle loaded through the project's host program's classes.
kestrune_add_host_test_executable(KestruneHostTests
    HostTests.cpp
    HostTapeTests.cpp
    HostCdVinylTests.cpp
    HostSchedulerTests.cpp
    HostStateTests.cpp
    HostStateShapeTests.cpp
    StateShapes.cpp
    PresetShapes.cpp
    HostTelephoneTests.cpp
    HostRobustnessTests.cpp
    HostRenderCommandTests.cpp
    HostRenderInputFuzzTests.cpp
    HostRenderInputTests.cpp
    HostCommandLineTests.cpp
    HostPathTests.cpp
    HostProgram.cpp
    HostFiles.cpp
    AllocationCounter.cpp)
target_compile_definitions(KestruneHostTests PRIVATE KESTRUNE_HOST_PROGRAM="$<TARGET_FILE:kestrune-host>")
# Saved states are checked with a strict XML reader.
target_link_libraries(KestruneHostTests PRIVATE PkgConfig::EXPAT)
# The plug-in's allocations resolve to the counting allocator only if the executable exports it.
set_target_properties(KestruneHostTests PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(KestruneHostTests kestrune-host)

# The built bundle and the engine it is built from, in one program that exports nothing.
kestrune_add_host_test_executable(KestruneHostBundleTests HostBundleTests.cpp)

set(withTempHome "${CMAKE_CURRENT_SOURCE_DIR}/with-temp-home.sh")
# Tests below pass on what the program prints, whatever its exit status; a sanitizer report in
# that output fails them.
set(sanitizerReport "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|UndefinedBehaviorSanitizer")

add_test(NAME HostProgram.ScanSeesVendorAndClasses
         COMMAND ${withTempHome} $<TARGET_FILE:kestrune-host> scan)
set_tests_properties(HostProgram.ScanSeesVendorAndClasses PROPERTIES LABELS host
    PASS_REGULAR_EXPRESSION "vendor: Halvane Audio.*class 0: category=\"Audio Module Class\" name=\"Kestrune\" subCategories=\"Fx\" vendor=\"Halvane Audio\" version=\"1.17.1\".*id=0xABCDEF01,0x9182FAEB,0x48766C6E,0x4B65736E.*class 1: category=\"Component Controller Class\""
    FAIL_REGULAR_EXPRESSION "class 2|${sanitizerReport}")

# Without a command: one line that says so and one line of what the commands are, not the whole usage.
add_test(NAME HostProgram.NoArgumentsIsOneLineAndAHint
         COMMAND ${withTempHome} $<TARGET_FILE:kestrune-host>)
set_tests_properties(HostProgram.NoArgumentsIsOneLineAndAHint PROPERTIES LABELS host
    PASS_REGULAR_EXPRESSION "^kestrune-host: no command given\nusage: kestrune-host scan\\|params\\|bench\\|editor\\|render [^\n]*\n$"
    FAIL_REGULAR_EXPRESSION "vendor:|--cycles|${sanitizerReport}")

add_test(NAME HostProgram.BenchRuns
         COMMAND ${withTempHome} $<TARGET_FILE:kestrune-host> bench --seconds 0.2)
set_tests_properties(HostProgram.BenchRuns PROPERTIES LABELS host
    PASS_REGULAR_EXPRESSION "512 +[0-9]+ +[0-9]+"
    FAIL_REGULAR_EXPRESSION "${sanitizerReport}")

find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME HostProgram.EditorOpensAtItsFixedSize
         COMMAND ${withTempHome} ${XVFB_RUN} -a $<TARGET_FILE:kestrune-host> editor)
set_tests_properties(HostProgram.EditorOpensAtItsFixedSize PROPERTIES LABELS host TIMEOUT 120 RESOURCE_LOCK xvfb
    PASS_REGULAR_EXPRESSION "editor: 900x740"
    FAIL_REGULAR_EXPRESSION "${sanitizerReport}")

# Parameters set on the command line reach the plug-in before its view opens; a name it does not
# have ends the command.
add_test(NAME HostProgram.EditorOpensWithParametersSet
         COMMAND ${withTempHome} ${XVFB_RUN} -a $<TARGET_FILE:kestrune-host> editor --show-ms 200
                 --set "Codec Enable=On" --set "crush enable = 1" --set "Mix=40 %")
set_tests_properties(HostProgram.EditorOpensWithParametersSet PROPERTIES LABELS host TIMEOUT 120 RESOURCE_LOCK xvfb
    PASS_REGULAR_EXPRESSION "set: Codec Enable = On\nset: Crush Enable = On\nset: Mix = 40[.0]*\n.*editor: 900x740"
    FAIL_REGULAR_EXPRESSION "error:|${sanitizerReport}")
add_test(NAME HostProgram.EditorRefusesAnUnknownParameter
         COMMAND ${withTempHome} ${XVFB_RUN} -a $<TARGET_FILE:kestrune-host> editor --show-ms 200
                 --set "Codec Enable=On" --set "No Such Knob=1")
set_tests_properties(HostProgram.EditorRefusesAnUnknownParameter PROPERTIES LABELS host TIMEOUT 120 RESOURCE_LOCK xvfb
    PASS_REGULAR_EXPRESSION "kestrune-host editor: unknown parameter \"No Such Knob\""
    FAIL_REGULAR_EXPRESSION "editor: 900x740|${sanitizerReport}")
add_test(NAME HostProgram.EditorRefusesATextThatMeansNothing
         COMMAND ${withTempHome} ${XVFB_RUN} -a $<TARGET_FILE:kestrune-host> editor --show-ms 200
                 --set "codec enable = maybe")
set_tests_properties(HostProgram.EditorRefusesATextThatMeansNothing PROPERTIES LABELS host TIMEOUT 120 RESOURCE_LOCK xvfb
    PASS_REGULAR_EXPRESSION "kestrune-host editor: Codec Enable is on or off, not \"maybe\""
    FAIL_REGULAR_EXPRESSION "editor: 900x740|${sanitizerReport}")

# The view opened and closed 20 times while audio runs, through the built bundle; it must leave no
# descriptor open. The last view is saved as a picture for review.
add_test(NAME HostProgram.EditorOpensAndClosesWhileAudioRuns
         COMMAND ${withTempHome} ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:kestrune-host> editor
                 --cycles 20 --show-ms 1500 --audio --screenshot "${CMAKE_BINARY_DIR}/editor-screenshot.png")
set_tests_properties(HostProgram.EditorOpensAndClosesWhileAudioRuns PROPERTIES LABELS host TIMEOUT 300 RESOURCE_LOCK xvfb
    PASS_REGULAR_EXPRESSION "screenshot: .*editor: 900x740.*cycles: 20.*descriptors: kept"
    FAIL_REGULAR_EXPRESSION "error:|kestrune-host editor:|${sanitizerReport}")

# Several hosts open and close the view at once: a browser helper ended by a signal must not hang
# its host, and a late resize message must not reach a closed view.
add_test(NAME HostProgram.EditorsOpenedTogetherAllClose
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${CMAKE_CURRENT_SOURCE_DIR}/editors-together.sh
                 $<TARGET_FILE:kestrune-host> 6)
set_tests_properties(HostProgram.EditorsOpenedTogetherAllClose PROPERTIES LABELS host TIMEOUT 200 RESOURCE_LOCK xvfb
    PASS_REGULAR_EXPRESSION "editors: 6 opened and closed together"
    FAIL_REGULAR_EXPRESSION "${sanitizerReport}")

# An X server that refuses the editor's connection, under xvfb-run (whose server checks a cookie):
# the reason is said once, in the program's own line.
add_executable(KestruneHostDisplayTests HostDisplayTests.cpp HostProgram.cpp)
target_include_directories(KestruneHostDisplayTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(KestruneHostDisplayTests PRIVATE KestruneHostLib GTest::gtest GTest::gtest_main X11)
target_compile_definitions(KestruneHostDisplayTests PRIVATE KESTRUNE_HOST_PROGRAM="$<TARGET_FILE:kestrune-host>")
kestrune_share_test_precompiled_headers(KestruneHostDisplayTests)
add_dependencies(KestruneHostDisplayTests kestrune-host)
add_test(NAME HostDisplay.AnXServersRefusalIsOneLineWithTheServersReason
         COMMAND ${withTempHome} ${XVFB_RUN} -a $<TARGET_FILE:KestruneHostDisplayTests>)
set_tests_properties(HostDisplay.AnXServersRefusalIsOneLineWithTheServersReason PROPERTIES LABELS host TIMEOUT 120 RESOURCE_LOCK xvfb
    FAIL_REGULAR_EXPRESSION "${sanitizerReport}")

# The browser's helper processes live and die with the host that opened the view: hosts and
# helpers killed with the view open, and the view opened and closed 20 times.
# The same through a host that is a GTK 2 program, as Ardour is, whose X error handler ends it on
# any error the plug-in causes.
add_executable(KestruneHostEditorLifetimeTests HostEditorLifetimeTests.cpp HostProgram.cpp ProcessTree.cpp)
target_include_directories(KestruneHostEditorLifetimeTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(KestruneHostEditorLifetimeTests PRIVATE KestruneHostLib GTest::gtest GTest::gtest_main)
target_compile_definitions(KestruneHostEditorLifetimeTests PRIVATE KESTRUNE_HOST_PROGRAM="$<TARGET_FILE:kestrune-host>"
                                                                   KESTRUNE_GTK_TEST_HOST="$<TARGET_FILE:KestruneGtkTestHost>")
kestrune_share_test_precompiled_headers(KestruneHostEditorLifetimeTests)
add_dependencies(KestruneHostEditorLifetimeTests kestrune-host KestruneGtkTestHost)

pkg_check_modules(GTK2 REQUIRED IMPORTED_TARGET gtk+-2.0)
add_executable(KestruneGtkTestHost GtkTestHost.cpp ProcessTree.cpp)
target_include_directories(KestruneGtkTestHost PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_include_directories(KestruneGtkTestHost SYSTEM PRIVATE
    "${KESTRUNE_JUCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(KestruneGtkTestHost PRIVATE PkgConfig::GTK2 X11 Xtst dl)
add_dependencies(KestruneGtkTestHost Kestrune_VST3)
add_test(NAME HostEditorLifetime.Tests
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:KestruneHostEditorLifetimeTests>)
set_tests_properties(HostEditorLifetime.Tests PROPERTIES LABELS "host;editor" TIMEOUT 900 RESOURCE_LOCK xvfb)

# What listing many user presets and reading presets of every shape costs, through the host
# program and the plug-in's library (scripts/bench.sh --presets).
add_executable(KestrunePresetBench EXCLUDE_FROM_ALL PresetBench.cpp PresetShapes.cpp)
target_link_libraries(KestrunePresetBench PRIVATE KestruneHostLib)
target_compile_definitions(KestrunePresetBench PRIVATE KESTRUNE_HOST_PROGRAM="$<TARGET_FILE:kestrune-host>")
add_dependencies(KestrunePresetBench kestrune-host)

# What restoring a saved state costs, shape by shape, through a built bundle
# (scripts/bench.sh --state).
add_executable(KestruneStateBench EXCLUDE_FROM_ALL StateBench.cpp StateShapes.cpp)
target_include_directories(KestruneStateBench PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tools")
target_link_libraries(KestruneStateBench PRIVATE KestruneHostLib)
add_dependencies(KestruneStateBench Kestrune_VST3)
