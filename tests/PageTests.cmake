# The editor page in Debian's headless Chromium, driven by playwright-core (both installed by
# scripts/setup.sh), against a stand-in of the framework's bridge. The screenshots of the page
# in each language are left in the build folder.
find_program(NODE_EXECUTABLE node)
if(NOT NODE_EXECUTABLE)
    set(NODE_EXECUTABLE node)
endif()

set(pageTestDir "${CMAKE_CURRENT_SOURCE_DIR}/page")
set(pageScreenshotDir "${CMAKE_BINARY_DIR}/page-screenshots")

foreach(suite files controls presets language lamps)
    add_test(NAME Page.${suite}
             COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 "${pageTestDir}/${suite}.test.mjs"
             WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
    set_tests_properties(Page.${suite} PROPERTIES LABELS page TIMEOUT 300
        ENVIRONMENT "PAGE_SCREENSHOT_DIR=${pageScreenshotDir}")
endforeach()
