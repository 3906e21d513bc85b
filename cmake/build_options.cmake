# Compiler settings for every target of ours, carried by one interface target. vz_platform_api
# passes it on, so whatever links the platform layer (everything of ours) builds with it.
option(VZ_WERROR "Treat compiler warnings as errors" OFF)
option(VZ_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VZ_FUZZ "Build the state-file fuzz target (clang with libFuzzer)" OFF)
option(VZ_HARDEN "Build with the stack protector, fortified functions, PIE and full RELRO" ON)
option(VZ_COVERAGE "Record which lines the tests run (gcov); scripts/coverage.sh reads it" OFF)

add_library(vz_build_options INTERFACE)
if(MSVC)
    target_compile_options(vz_build_options INTERFACE /W4 /utf-8 $<$<BOOL:${VZ_WERROR}>:/WX>)
else()
    target_compile_options(vz_build_options INTERFACE
        -Wall -Wextra -Wshadow -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
        $<$<BOOL:${VZ_WERROR}>:-Werror>)
endif()

if(VZ_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VZ_FUZZ needs clang (libFuzzer); the fuzz preset chooses clang++-14")
endif()
if(VZ_SANITIZE OR VZ_FUZZ)
    set(vz_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)
    # Coverage for libFuzzer in every library; only the fuzz target links the fuzzer's main().
    if(VZ_FUZZ)
        list(APPEND vz_sanitize_flags -fsanitize=fuzzer-no-link)
    endif()
    target_compile_options(vz_build_options INTERFACE ${vz_sanitize_flags})
    target_link_options(vz_build_options INTERFACE ${vz_sanitize_flags})
endif()

# Hardening, as Debian's dpkg-buildflags asks for (a Debian package passes those flags instead):
# the stack protector, the fortified C library functions (they need the optimiser), a
# position-independent executable with its relocations read-only and bound at start; on Windows
# the address-space randomisation, no-execute data and 64-bit entropy of the image.
if(VZ_HARDEN AND NOT MSVC AND NOT VZ_SANITIZE AND NOT VZ_FUZZ)
    target_compile_options(vz_build_options INTERFACE -fstack-protector-strong
        $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    if(WIN32)
        target_link_options(vz_build_options INTERFACE -fstack-protector-strong
            -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
    else()
        set(CMAKE_POSITION_INDEPENDENT_CODE ON)
        include(CheckPIESupported)
        check_pie_supported()
        target_link_options(vz_build_options INTERFACE -Wl,-z,relro -Wl,-z,now)
    endif()
endif()

if(VZ_COVERAGE)
    target_compile_options(vz_build_options INTERFACE --coverage)
    target_link_options(vz_build_options INTERFACE --coverage)
endif()

# Qt's strict texts for the program's libraries (not the tests, which build texts freely): no
# implicit conversion between QString and 8-bit strings, no QUrl from a QString, and no
# narrowing arguments in signal connections.
add_library(vz_qt_strict INTERFACE)
target_compile_definitions(vz_qt_strict INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
