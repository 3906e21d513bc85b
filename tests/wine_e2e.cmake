# The Windows program (build-mingw, from scripts/build-win.sh): installed from its installer into
# a fresh Wine prefix and used there as a user does, on an X display of its own.
if(NOT WIN32)
    set(VZ_MINGW_BUILD ${PROJECT_SOURCE_DIR}/build-mingw CACHE PATH
        "Build folder of the mingw preset, for the Wine test")
    vz_add_qtest(test_wine_e2e SOURCES wine/test_wine_e2e.cpp LIBS Qt6::Gui LABELS x11 wine)
    target_compile_definitions(test_wine_e2e PRIVATE VZ_MINGW_BUILD="${VZ_MINGW_BUILD}")
    set_tests_properties(test_wine_e2e PROPERTIES TIMEOUT 900)
endif()

# The installer script with a running copy, built with a stand-in for the program (no Qt for
# Windows needed): installer_flow.sh.
if(NOT WIN32)
    add_test(NAME wine_installer_running_copy
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh
                     ${CMAKE_CURRENT_SOURCE_DIR}/wine/installer_flow.sh ${PROJECT_SOURCE_DIR}
                     ${PROJECT_BINARY_DIR}/installer-flow)
    set_tests_properties(wine_installer_running_copy PROPERTIES LABELS "x11;wine" TIMEOUT 600
                         ENVIRONMENT VZ_NO_WM=1)
endif()
