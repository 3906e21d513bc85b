# Short runs of the fuzz targets (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer): state files, macro import and export with the clipboard's steps,
# and the command line with the command channel's lines; scripts/fuzz.sh SECONDS TARGET runs one
# for longer.
foreach(target state import command)
    add_test(NAME fuzz_${target} COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh 20 ${target})
    # It keeps a processor busy, so it takes its turn with the tests that measure time on a desktop.
    set_tests_properties(fuzz_${target} PROPERTIES
        ENVIRONMENT "VZ_FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz" TIMEOUT 900 LABELS fuzz
        RESOURCE_LOCK vadezaru_desktop)
endforeach()
