# The editor's bridge without a browser: the resource provider, the settings functions and the
# preset functions, with the file dialogs replaced by scripted ones.
kestrune_add_test_executable(KestruneEditorTests
    PresetTestSupport.cpp
    ResourceProviderTests.cpp
    PageBridgeTests.cpp
    PresetFunctionTests.cpp)
target_compile_definitions(KestruneEditorTests PRIVATE
    KESTRUNE_PAGE_DIR="${KESTRUNE_PAGE_DIR}"
    KESTRUNE_FRONTEND_DIR="${KESTRUNE_FRONTEND_DIR}"
    KESTRUNE_PAGE_FONT_DIR="${KESTRUNE_PAGE_FONT_DIR}")
