# The real program's start-up, single instance and final save, on an X display.
vz_add_qtest(test_startup SOURCES test_startup.cpp LIBS vz_core_base LABELS x11)
target_compile_definitions(test_startup PRIVATE VZ_PROGRAM="$<TARGET_FILE:vadezaru>")
add_dependencies(test_startup vadezaru)
