kestrune_add_test_executable(KestruneEngineTests
    ReadHeadTests.cpp
    LibmFastPathTests.cpp
    RandomStreamsTests.cpp
    EventClockTests.cpp
    EngineFrameTests.cpp
    TapeFrameTests.cpp)

# Counts heap allocations and mutex locks made inside the processing calls; it replaces the
# allocator for the whole process, so it runs in an executable of its own.
kestrune_add_test_executable(KestruneRealtimeTests RealtimeSafetyTests.cpp AllocationCounter.cpp)

# Hashes of whole renders across settings, seeds, block sizes and rates: every change to the engine
# must leave them as they are.
kestrune_add_test_executable(KestruneGoldenRenderTests GoldenRenderTests.cpp)

# Prints each stage's cost per frame (scripts/bench.sh --stages); a measurement, not run by ctest.
# Run by scripts/bench.sh --stages, which builds it; no test runs it.
add_executable(KestruneStageBench EXCLUDE_FROM_ALL StageBench.cpp)
target_link_libraries(KestruneStageBench PRIVATE KestruneTestSupport)
target_compile_options(KestruneStageBench PRIVATE $<$<CONFIG:Release>:-O3>)
# The engine as the plug-in ships it.
kestrune_link_engine_optimised(KestruneStageBench)
