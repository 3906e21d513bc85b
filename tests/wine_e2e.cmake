# The Windows program (build-mingw, from scripts/build-win.sh): installed from its installer into
# a fresh Wine prefix and used there as a user does, on an X display of its own.
if(NOT WIN32)
    set(VZ_MINGW_BUILD ${PROJECT_SOURCE_DIR}/build-mingw CACHE PATH
        "Build folder of the mingw preset, for the Wine test")
    vz_add_qtest(test_wine_e2e SOURCES wine/test_wine_e2e.cpp LIBS Qt6::Gui LABELS x11 wine)
    target_compile_definitions(test_wine_e2e PRIVATE VZ_MINGW_BUILD="${VZ_MINGW_BUILD}")
    set_tests_properties(test_wine_e2e PROPERTIES TIMEOUT 900)
endif()

# The installer and uninstaller of that build with the installed program running:
# wine/installer_flow.sh, in a Wine prefix of its own.
if(NOT WIN32)
    add_test(NAME wine_installer_running_copy
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh
                     ${CMAKE_CURRENT_SOURCE_DIR}/wine/installer_flow.sh ${VZ_MINGW_BUILD}
                     ${PROJECT_BINARY_DIR}/installer-flow)
    # Wine and the whole program keep the processors busy: it takes its turn with the tests that
    # measure time on a desktop.
    set_tests_properties(wine_installer_running_copy PROPERTIES LABELS "x11;wine" TIMEOUT 600
                         SKIP_RETURN_CODE 77 RESOURCE_LOCK vadezaru_desktop)
endif()
