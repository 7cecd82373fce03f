# The sanitizer suite's own options: a library loaded at run time whose thread-local block starts
# 16 bytes into a page must not kill the leak check at exit (see scripts/test.sh).
add_library(KestruneThreadLocalModule MODULE sanitizer/ThreadLocalModule.cpp)
add_executable(KestruneThreadLocalAtExit sanitizer/ThreadLocalAtExit.cpp)
target_link_libraries(KestruneThreadLocalAtExit PRIVATE dl)
if(KESTRUNE_SANITIZE)
    set(mustReach --must-reach)
endif()
add_test(NAME Sanitizer.ThreadLocalBlockOfALoadedLibraryAtExit
         COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/sanitizer/thread-local-at-exit.sh"
                 $<TARGET_FILE:KestruneThreadLocalAtExit> $<TARGET_FILE:KestruneThreadLocalModule> ${mustReach})
set_tests_properties(Sanitizer.ThreadLocalBlockOfALoadedLibraryAtExit PROPERTIES LABELS unit TIMEOUT 60)
