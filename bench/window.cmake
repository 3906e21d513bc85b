add_executable(bench_window bench_window.cpp)
target_link_libraries(bench_window PRIVATE vz_ui vz_platform_fake)
target_include_directories(bench_window PRIVATE ${PROJECT_SOURCE_DIR}/tests)
