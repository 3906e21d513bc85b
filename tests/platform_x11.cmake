# The X11 input backend: against private Xvfb servers (started by the test itself), and its
# display-free parts on their own.
if(NOT VZ_BACKEND STREQUAL "x11")
    return()
endif()
find_package(X11 REQUIRED)

vz_add_qtest(test_platform_x11 SOURCES test_platform_x11.cpp
             LIBS vz_core vz_platform_backend X11::X11 X11::Xtst LABELS x11)
vz_add_qtest(test_x11_parts SOURCES test_x11_parts.cpp LIBS vz_platform_backend LABELS x11)
