find_package(X11 REQUIRED)
if(NOT X11_Xtst_FOUND)
    message(FATAL_ERROR "The X11 input backend needs libXtst (RECORD and XTEST)")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/keysym_table.cmake)
set(vz_keysym_dir ${CMAKE_CURRENT_BINARY_DIR}/x11_generated)
vz_generate_keysym_table(${X11_INCLUDE_DIR}/X11/keysymdef.h ${vz_keysym_dir}/keysym_ucs_table.inc)

add_library(vz_platform_backend STATIC
    ${CMAKE_CURRENT_LIST_DIR}/autostart_xdg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_windows_x11.cpp
    ${CMAKE_CURRENT_LIST_DIR}/injector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keymap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keysyms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_listener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x11_backend.cpp)
target_include_directories(vz_platform_backend PRIVATE ${vz_keysym_dir})
target_link_libraries(vz_platform_backend PUBLIC vz_platform_api PRIVATE X11::X11 X11::Xtst)
