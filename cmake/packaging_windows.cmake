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
