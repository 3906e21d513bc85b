add_library(vz_platform_backend STATIC
    ${CMAKE_CURRENT_LIST_DIR}/hook_listener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hooks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/injector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/desktop_windows_win.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/autostart_win.cpp)
target_link_libraries(vz_platform_backend PUBLIC vz_platform_api PRIVATE user32 advapi32)
# Windows 10 APIs (precise system time, ToUnicodeEx without touching the dead-key state).
target_compile_definitions(vz_platform_backend PRIVATE
    WINVER=0x0A00 _WIN32_WINNT=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
