# The Windows packages (CPack's ZIP and NSIS). The Debian package is built from debian/ with
# dpkg-buildpackage.
set(CPACK_PACKAGE_NAME vadezaru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vadezaru maintainers")
set(CPACK_PACKAGE_CONTACT "Vadezaru maintainers <maintainers@users.noreply.c-seed-a28b2341.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Record and play back mouse and keyboard actions")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)

include(CPack)
