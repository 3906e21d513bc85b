# The state store and the folder and hotkey-text helpers.
vz_add_qtest(test_storage SOURCES test_storage.cpp LIBS vz_core_base)
target_compile_definitions(test_storage PRIVATE VZ_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
vz_add_qtest(test_util SOURCES test_util.cpp LIBS vz_core_base)
# The state file's writer against nlohmann's.
vz_add_qtest(test_state_writer SOURCES test_state_writer.cpp LIBS vz_core_base)
