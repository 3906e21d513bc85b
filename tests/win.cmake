# The Windows platform layer, cross-built with mingw-w64 and run under Wine. It runs on an X
# display of its own: its injected input and cursor moves would disturb the X11 tests beside it.
if(NOT WIN32)
    add_test(NAME platform_win_under_wine
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb.sh
                     ${CMAKE_SOURCE_DIR}/scripts/test-win.sh ${CMAKE_BINARY_DIR}/platform-win)
    # Building and starting Wine keep the processors busy, so it takes its turn with the tests
    # that measure time on a desktop.
    set_tests_properties(platform_win_under_wine PROPERTIES LABELS x11 TIMEOUT 600
                         ENVIRONMENT VZ_NO_WM=1 RESOURCE_LOCK vadezaru_desktop)
endif()
