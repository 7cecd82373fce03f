# The editor's bridge without a browser: the resource provider, the settings functions and the
# preset functions, with the file dialogs replaced by scripted ones.
kestrune_add_test_executable(KestruneEditorTests
    PresetTestSupport.cpp
    ResourceProviderTests.cpp
    PageBridgeTests.cpp
    PresetFunctionTests.cpp
    PresetShapes.cpp)
target_compile_definitions(KestruneEditorTests PRIVATE
    KESTRUNE_PAGE_DIR="${KESTRUNE_PAGE_DIR}"
    KESTRUNE_FRONTEND_DIR="${KESTRUNE_FRONTEND_DIR}"
    KESTRUNE_PAGE_FONT_DIR="${KESTRUNE_PAGE_FONT_DIR}")

# The real editor with its browser and the embedded page, in one process under a virtual display.
# The browser's helper process is this executable started again (EditorViewTestMain.cpp). The
# pictures of the editor in each language, read back from the virtual screen, are left in the
# build folder.
add_executable(KestruneEditorViewTests
    EditorViewTestMain.cpp
    EditorViewTests.cpp
    PresetTestSupport.cpp
    TestSupport.cpp
    TemporaryHome.cpp
    ProcessTree.cpp
    "${CMAKE_SOURCE_DIR}/tools/ScreenCapture.cpp"
    "${CMAKE_SOURCE_DIR}/tools/UserPath.cpp"
    "${CMAKE_SOURCE_DIR}/tools/FileReplacement.cpp"
    "${CMAKE_SOURCE_DIR}/tools/MessageText.cpp"
    "${CMAKE_SOURCE_DIR}/tools/OpenFiles.cpp")
target_include_directories(KestruneEditorViewTests PRIVATE
    "${CMAKE_CURRENT_SOURCE_DIR}"
    "${CMAKE_SOURCE_DIR}/tools"
    $<TARGET_PROPERTY:Kestrune,INCLUDE_DIRECTORIES>)
target_link_libraries(KestruneEditorViewTests PRIVATE Kestrune GTest::gtest X11)
kestrune_share_test_precompiled_headers(KestruneEditorViewTests)
target_compile_definitions(KestruneEditorViewTests PRIVATE
    KESTRUNE_EDITOR_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/editor-screenshots")
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME EditorView.RealBrowser
         COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:KestruneEditorViewTests>)
# xvfb-run -a picks its display number by looking for a free lock file, so two starting at once can
# pick the same one: every test that starts an X server takes the same lock.
set_tests_properties(EditorView.RealBrowser PROPERTIES LABELS editor TIMEOUT 1500 RESOURCE_LOCK xvfb)
