# The program on Windows: its icon, manifest and version information in the executable, its
# console companion, and what it needs
# beside it (Qt's libraries and plugins, Qt's Russian texts, the compiler's runtime), copied next
# to it in the build folder so that it runs from there, and installed with it into one folder for
# the packages. The same with Qt's own installer on Windows and with a Qt cross-built on Linux,
# where there is no windeployqt.
set(VZ_ICO ${PROJECT_SOURCE_DIR}/assets/app.ico)
set(VZ_MANIFEST ${PROJECT_BINARY_DIR}/vadezaru.manifest)
configure_file(${PROJECT_SOURCE_DIR}/assets/vadezaru.manifest.in ${VZ_MANIFEST} @ONLY)

# The icon, manifest and version information of an executable named `file`.
function(vz_windows_resources target file description)
    set(VZ_RC_FILE ${file})
    set(VZ_RC_DESCRIPTION ${description})
    configure_file(${PROJECT_SOURCE_DIR}/assets/vadezaru.rc.in ${PROJECT_BINARY_DIR}/${target}.rc
                   @ONLY)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/${target}.rc)
endfunction()
vz_windows_resources(vadezaru vadezaru.exe "Vadezaru")

vz_windows_resources(vadezaru_console vadezaru.com "Vadezaru: команды в консоли")

install(TARGETS vadezaru vadezaru_console RUNTIME DESTINATION .)
# Signed where they are installed, after the strip of a package build (cmake/sign_windows.cmake;
# nothing happens without a certificate).
foreach(file vadezaru.exe vadezaru.com)
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
        \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
        -P \"${PROJECT_SOURCE_DIR}/cmake/sign_windows.cmake\" COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# Copies files beside the executable, into `subdir`, and installs them there.
function(vz_deploy subdir)
    add_custom_command(TARGET vadezaru POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:vadezaru>/${subdir}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARGN} $<TARGET_FILE_DIR:vadezaru>/${subdir}
        COMMAND_EXPAND_LISTS)
    install(FILES ${ARGN} DESTINATION ${subdir})
endfunction()

set(vz_runtime)
if(MINGW)
    # libssp: the stack protector's checks.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        # Debian ships them with their debug information (libstdc++ alone is 24 MB).
        file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/runtime)
        execute_process(COMMAND ${CMAKE_STRIP} --strip-debug -o runtime/${dll} ${path}
                        WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
        list(APPEND vz_runtime ${PROJECT_BINARY_DIR}/runtime/${dll})
    endforeach()
endif()
vz_deploy(. $<TARGET_RUNTIME_DLLS:vadezaru> ${vz_runtime})
vz_deploy(platforms $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
vz_deploy(styles $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)
# Reads app.ico; without it the program falls back to the PNG in its resources.
vz_deploy(imageformats $<TARGET_FILE:Qt6::QICOPlugin>)
# The texts of Qt's own buttons and dialogs («Отмена», the file dialog).
set(vz_qm ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ru.qm)
if(EXISTS ${vz_qm})
    vz_deploy(translations ${vz_qm})
else()
    message(WARNING "${vz_qm} is missing: Qt's own buttons and dialogs will show English texts")
endif()
