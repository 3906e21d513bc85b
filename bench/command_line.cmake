# The command line against the real program on an X display.
if(VZ_BACKEND STREQUAL "x11")
    find_package(X11 REQUIRED)
    add_executable(bench_command_line bench_command_line.cpp)
    target_link_libraries(bench_command_line PRIVATE Qt6::Core vz_platform_backend X11::X11 vz_build_options)
    target_compile_definitions(bench_command_line PRIVATE VZ_PROGRAM="$<TARGET_FILE:vadezaru>")
    add_dependencies(bench_command_line vadezaru)
endif()
