vz_add_qtest(test_window_frame SOURCES test_window_frame.cpp LIBS vz_ui vz_platform_fake)
target_compile_definitions(test_window_frame PRIVATE VZ_PROJECT_VERSION="${PROJECT_VERSION}")
vz_add_qtest(test_window_steps SOURCES test_window_steps.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_wayland SOURCES test_wayland.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_window_step_edits SOURCES test_window_step_edits.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_window_macro_edits SOURCES test_window_macro_edits.cpp LIBS vz_ui vz_platform_fake)
vz_add_qtest(test_pause_sign SOURCES test_pause_sign.cpp LIBS vz_ui vz_platform_fake
             ENV FONTCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fonts/dejavu-only.conf)
