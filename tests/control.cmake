# Recording and playback control, tray and exit, settings, import and export.
vz_add_qtest(test_control_io SOURCES test_control_io.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_control_settings SOURCES test_control_settings.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_control SOURCES test_control.cpp LIBS vz_ui vz_platform_fake)
# The real notification area of an X desktop.
vz_add_qtest(test_control_tray SOURCES test_control_tray.cpp LIBS vz_ui vz_platform_fake
             LABELS x11 ENV QT_QPA_PLATFORM=xcb)
# The command line, through a running window and alone.
vz_add_qtest(test_command_line SOURCES test_command_line.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_macro_hotkeys SOURCES test_macro_hotkeys.cpp LIBS vz_ui vz_platform_fake)
