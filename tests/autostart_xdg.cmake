# The XDG autostart entry (the Linux side of autostart).
if(NOT WIN32)
    vz_add_qtest(test_autostart_xdg SOURCES test_autostart_xdg.cpp LIBS vz_platform_backend)
endif()
