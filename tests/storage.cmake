# The state store, the file formats, and the folder and hotkey-text helpers.
foreach(name test_storage test_formats)
    vz_add_qtest(${name} SOURCES ${name}.cpp LIBS vz_core_base)
    target_compile_definitions(${name} PRIVATE VZ_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
endforeach()
vz_add_qtest(test_util SOURCES test_util.cpp LIBS vz_core_base)
# The state file's writer against nlohmann's.
vz_add_qtest(test_state_writer SOURCES test_state_writer.cpp LIBS vz_core_base)
