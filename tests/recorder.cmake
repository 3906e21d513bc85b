# Key strings, global hotkeys and the recorder, on the fake backend and virtual time.
vz_add_qtest(test_hotkeys SOURCES test_hotkeys.cpp LIBS vz_recorder vz_platform_fake)
vz_add_qtest(test_recorder SOURCES test_recorder.cpp LIBS vz_recorder vz_platform_fake)

# The real listeners, fed by xdotool on an Xvfb display where no other client takes the input.
if(VZ_BACKEND STREQUAL "x11")
    find_package(X11 REQUIRED)
    vz_add_qtest(test_recorder_x11 SOURCES test_recorder_x11.cpp
                 LIBS vz_recorder vz_platform_backend X11::X11 LABELS x11 ENV VZ_NO_WM=1)
endif()
