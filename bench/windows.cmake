# What finding windows costs on a real X server: the lookup of a recorded click and the look for a
# bound step's window during playback.
if(VZ_BACKEND STREQUAL "x11")
    find_package(X11 REQUIRED)
    add_executable(bench_windows_x11 bench_windows_x11.cpp)
    target_link_libraries(bench_windows_x11 PRIVATE vz_player vz_platform_backend X11::X11)
endif()
