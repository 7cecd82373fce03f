kestrune_add_test_executable(KestrunePresetTests
    PresetTestSupport.cpp
    PresetFileTests.cpp
    PresetOperationTests.cpp
    FactoryPresetTests.cpp
    PresetMigrationTests.cpp
    PluginStateTests.cpp
    StateXmlTests.cpp
    PresetFuzzTests.cpp
    PresetNoHomeTests.cpp
    PresetHostileFileTests.cpp
    PresetJsonTests.cpp
    PresetShapes.cpp
    AllocationCounter.cpp)

# The framework's JSON, XML and value-tree readers under hostile input (the patches in
# patches/juce/ that bound them); the allocation counter shows what a reader reserves.
kestrune_add_test_executable(KestruneFrameworkTests FrameworkPatchTests.cpp AllocationCounter.cpp)

# The saved states are read back with a strict XML reader.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
target_link_libraries(KestrunePresetTests PRIVATE PkgConfig::EXPAT)
