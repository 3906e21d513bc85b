# The application icon, also where Qt's .ico reader is missing.
vz_add_qtest(test_app_icon SOURCES test_app_icon.cpp ${PROJECT_SOURCE_DIR}/assets/assets.qrc
             LIBS vz_ui)
