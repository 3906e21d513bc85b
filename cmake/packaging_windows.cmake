# Windows: a portable ZIP that runs where it is unpacked, and a per-user NSIS installer (no
# administrator rights) into %LOCALAPPDATA%\Programs\Vadezaru, built by our own NSIS script.
set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vadezaru)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_NSIS_PACKAGE_NAME Vadezaru)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/app.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/app.ico)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# Our own values for NSIS.template.in (CPack hands on only variables named CPACK_*).
set(CPACK_NSIS_VZ_VERSION_QUAD ${PROJECT_VERSION}.0)
set(CPACK_NSIS_VZ_COPYRIGHT "${VZ_COPYRIGHT}")
set(CPACK_NSIS_VZ_SIDE_BITMAP ${PROJECT_SOURCE_DIR}/assets/installer-side.bmp)
# Signs the installer and the uninstaller inside it when a certificate is given.
# (Two plain paths: CPack writes values into its config without escaping quotes, so the template
# quotes them.)
set(CPACK_NSIS_VZ_CMAKE "${CMAKE_COMMAND}")
set(CPACK_NSIS_VZ_SIGN_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/sign_windows.cmake")
