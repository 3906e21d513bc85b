add_executable(bench_control bench_control.cpp)
target_link_libraries(bench_control PRIVATE vz_ui vz_platform_fake Qt6::Test)
target_include_directories(bench_control PRIVATE ${PROJECT_SOURCE_DIR}/tests)
