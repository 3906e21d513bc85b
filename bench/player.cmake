add_executable(bench_player bench_player.cpp)
target_link_libraries(bench_player PRIVATE vz_player)
# Typing into a client of its own on a real X server.
if(VZ_BACKEND STREQUAL "x11")
    find_package(X11 REQUIRED)
    add_executable(bench_typing_x11 bench_typing_x11.cpp)
    target_link_libraries(bench_typing_x11 PRIVATE vz_player vz_platform_backend X11::X11)
    target_include_directories(bench_typing_x11 PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
