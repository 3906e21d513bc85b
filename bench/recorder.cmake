add_executable(bench_recorder bench_recorder.cpp)
target_link_libraries(bench_recorder PRIVATE vz_recorder vz_platform_fake)
# Timing against a real X server, with an XTEST driver of its own.
if(VZ_BACKEND STREQUAL "x11")
    find_package(X11 REQUIRED)
    target_sources(bench_recorder PRIVATE bench_recorder_x11.cpp)
    target_compile_definitions(bench_recorder PRIVATE VZ_BENCH_X11)
    target_link_libraries(bench_recorder PRIVATE vz_platform_backend X11::X11 X11::Xtst)
endif()
