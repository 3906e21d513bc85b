# The Debian package: dpkg-buildpackage builds it from a copy of the sources with debian/,
# lintian, hardening-check and the AppStream validator check it, then it is installed, used and
# removed on this machine (the tests run as root).
if(UNIX AND NOT APPLE)
    set(vz_deb_dir ${PROJECT_BINARY_DIR}/deb)
    add_test(NAME deb_package COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/deb/build.sh
             ${PROJECT_SOURCE_DIR} ${vz_deb_dir})
    set_tests_properties(deb_package PROPERTIES FIXTURES_SETUP deb LABELS deb TIMEOUT 1800)

    add_test(NAME deb_lint COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/deb/lint.sh ${vz_deb_dir}
             ${PROJECT_SOURCE_DIR})
    set_tests_properties(deb_lint PROPERTIES FIXTURES_REQUIRED deb LABELS deb TIMEOUT 600)

    # The changelog that dpkg reads says what CHANGELOG.md says.
    add_test(NAME deb_changelog COMMAND ${CMAKE_COMMAND} -DVZ_CHECK=ON
             -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
    set_tests_properties(deb_changelog PROPERTIES LABELS deb)

    vz_add_qtest(test_deb SOURCES deb/test_deb.cpp LIBS Qt6::Core LABELS x11 deb)
    target_compile_definitions(test_deb PRIVATE VZ_DEB_DIR="${vz_deb_dir}"
        VZ_DEB_VERSION="${PROJECT_VERSION}-1" VZ_APP_ID="${VZ_APP_ID}"
        VZ_AUTOPKGTEST="${PROJECT_SOURCE_DIR}/debian/tests/command-line"
        VZ_LAYOUT="$<TARGET_FILE:e2e_layout>")
    add_dependencies(test_deb e2e_layout)
    set_tests_properties(test_deb PROPERTIES FIXTURES_REQUIRED deb TIMEOUT 900)
endif()

# The program as this build made it is hardened (the release preset shares these flags); Intel
# CET is not among them, as it is not among Debian 12's.
if(UNIX AND NOT APPLE AND NOT VZ_SANITIZE)
    add_test(NAME hardening COMMAND hardening-check --nocfprotection $<TARGET_FILE:vadezaru>)
    set_tests_properties(hardening PROPERTIES LABELS deb)
endif()
