# The Debian package: CPack builds it from this build folder, lintian and the AppStream validator
# check it, then it is installed, used and removed on this machine (the tests run as root).
if(UNIX AND NOT APPLE)
    set(vz_deb_dir ${PROJECT_BINARY_DIR}/deb)
    add_test(NAME deb_package COMMAND ${CMAKE_CPACK_COMMAND} -G DEB
             --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -B ${vz_deb_dir})
    set_tests_properties(deb_package PROPERTIES FIXTURES_SETUP deb LABELS deb TIMEOUT 600)

    add_test(NAME deb_lint COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/deb/lint.sh ${vz_deb_dir}
             ${PROJECT_VERSION})
    set_tests_properties(deb_lint PROPERTIES FIXTURES_REQUIRED deb LABELS deb TIMEOUT 600)

    vz_add_qtest(test_deb SOURCES deb/test_deb.cpp LIBS Qt6::Core LABELS x11 deb)
    target_compile_definitions(test_deb PRIVATE VZ_DEB_DIR="${vz_deb_dir}"
        VZ_VERSION="${PROJECT_VERSION}" VZ_APP_ID="${VZ_APP_ID}"
        VZ_LAYOUT="$<TARGET_FILE:e2e_layout>")
    add_dependencies(test_deb e2e_layout)
    set_tests_properties(test_deb PROPERTIES FIXTURES_REQUIRED deb TIMEOUT 900)
endif()
