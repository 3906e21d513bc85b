# Cross-compiles for 64-bit Windows with mingw-w64 (POSIX threads, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VZ_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VZ_MINGW_TRIPLET}-windres)

# Qt for mingw (scripts/build-qt-win.sh builds it), for the whole program; the platform layer
# alone does without.
if(DEFINED ENV{VZ_QT_WIN_PREFIX})
    set(VZ_QT_WIN_PREFIX "$ENV{VZ_QT_WIN_PREFIX}")
else()
    set(VZ_QT_WIN_PREFIX "$ENV{HOME}/.cache/vadezaru/qt-6.4.2-mingw")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VZ_MINGW_TRIPLET} ${VZ_QT_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt, simdjson and nlohmann_json built for mingw outside that root (scripts/build-qt-win.sh).
list(APPEND CMAKE_FIND_ROOT_PATH ${VZ_MINGW_PREFIXES})
