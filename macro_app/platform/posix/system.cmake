# The POSIX services behind the platform interfaces, for vz_platform_system: every file here.
file(GLOB vz_system_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(vz_platform_system STATIC ${vz_system_sources})
target_include_directories(vz_platform_system PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
