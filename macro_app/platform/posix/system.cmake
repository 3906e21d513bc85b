# The POSIX services behind the platform interfaces, for vz_platform_system.
add_library(vz_platform_system STATIC
    ${CMAKE_CURRENT_LIST_DIR}/end_requests_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/files_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/memory_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peer_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timing_posix.cpp)
target_include_directories(vz_platform_system PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
