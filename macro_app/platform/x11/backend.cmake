find_package(X11 REQUIRED)
add_library(vz_platform_backend STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_backend.cpp
            ${CMAKE_CURRENT_LIST_DIR}/autostart_xdg.cpp)
target_link_libraries(vz_platform_backend PUBLIC vz_platform_api PRIVATE X11::X11 X11::Xtst)
