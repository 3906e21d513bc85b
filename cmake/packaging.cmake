# What every package of the program says about it; each kind of package adds its own part.
set(CPACK_PACKAGE_NAME vadezaru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vadezaru maintainers")
set(CPACK_PACKAGE_CONTACT "Vadezaru maintainers <maintainers@users.noreply.c-seed-a28b2341.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "запись и воспроизведение действий мыши и клавиатуры")
# Lines of at most 80 characters: package tools show them as they stand.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Vadezaru записывает действия мыши и клавиатуры в любом окне рабочего стола"
    "в сценарии, позволяет править их по шагам, воспроизводит их (скорость, число"
    "повторов, пауза между повторами, начальный шаг) и запускает по расписанию:"
    "один раз, ежедневно или каждые N минут."
    "."
    "Глобальные горячие клавиши F9 (запись), F10 (стоп), F8 (пауза) и F7"
    "(воспроизведение) действуют и тогда, когда окно скрыто в области уведомлений."
    "Сценарии переносятся между компьютерами через файлы JSON."
    "."
    "Программа работает в сеансе X11.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_windows.cmake)
elseif(UNIX AND NOT APPLE)
    include(${CMAKE_CURRENT_LIST_DIR}/packaging_deb.cmake)
endif()

include(CPack)
