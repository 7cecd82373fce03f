kestrune_add_test_executable(KestrunePresetTests
    PresetTestSupport.cpp
    PresetFileTests.cpp
    PresetOperationTests.cpp
    FactoryPresetTests.cpp
    PresetMigrationTests.cpp
    PluginStateTests.cpp
    PresetFuzzTests.cpp)
