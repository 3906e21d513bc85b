# The whole program as a user runs it: its own binary on an Xvfb display with icewm, driven by
# xdotool, typing into a small X client of the test's own.
find_package(X11 REQUIRED)
add_executable(e2e_target e2e/e2e_target.cpp)
target_link_libraries(e2e_target PRIVATE X11::X11 vz_build_options)

vz_add_qtest(test_e2e SOURCES e2e/test_e2e.cpp LIBS Qt6::Core LABELS x11 e2e)
target_compile_definitions(test_e2e PRIVATE
    VZ_PROGRAM="$<TARGET_FILE:vadezaru>" VZ_TARGET="$<TARGET_FILE:e2e_target>")
add_dependencies(test_e2e vadezaru e2e_target)
# The end-to-end runs check pauses and hotkeys on a real X server: they run when nothing else
# does, since a package build or a fuzzer beside them starves the server for whole frames.
set_tests_properties(test_e2e PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)

add_executable(e2e_layout e2e/e2e_layout.cpp)
target_link_libraries(e2e_layout PRIVATE vz_ui vz_platform_fake)
target_include_directories(e2e_layout PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_e2e PRIVATE VZ_LAYOUT="$<TARGET_FILE:e2e_layout>")
add_dependencies(test_e2e e2e_layout)

# The program ended by the system during a recording, on X servers of the test's own.
vz_add_qtest(test_e2e_session SOURCES e2e/test_e2e_session.cpp LIBS Qt6::Core LABELS x11 e2e)
target_compile_definitions(test_e2e_session PRIVATE VZ_PROGRAM="$<TARGET_FILE:vadezaru>")
add_dependencies(test_e2e_session vadezaru)
set_tests_properties(test_e2e_session PROPERTIES RUN_SERIAL TRUE)

# The command line's runs without the window: hotkeys, signals, and Qt's -display option.
vz_add_qtest(test_e2e_alone SOURCES e2e/test_e2e_alone.cpp e2e/x_held.cpp LIBS Qt6::Core vz_platform_backend X11::X11 LABELS x11 e2e)
target_compile_definitions(test_e2e_alone PRIVATE
    VZ_PROGRAM="$<TARGET_FILE:vadezaru>" VZ_TARGET="$<TARGET_FILE:e2e_target>")
add_dependencies(test_e2e_alone vadezaru e2e_target)
set_tests_properties(test_e2e_alone PROPERTIES RUN_SERIAL TRUE)
