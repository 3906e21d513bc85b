# A short run of the state-file fuzz target (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer); scripts/fuzz.sh SECONDS runs it for longer.
add_test(NAME fuzz_state COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh 20)
# It keeps a processor busy, so it takes its turn with the tests that measure time on a desktop.
set_tests_properties(fuzz_state PROPERTIES
    ENVIRONMENT "VZ_FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}/fuzz" TIMEOUT 900 LABELS fuzz
    RESOURCE_LOCK vadezaru_desktop)
