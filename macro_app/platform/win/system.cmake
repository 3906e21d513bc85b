# The Windows services behind the platform interfaces (vz_platform_system), and the console
# companion built on them.
# (Paths from platform/, which includes this file.)
add_library(vz_platform_system STATIC win/command_pipe_win.cpp win/end_requests_win.cpp
    win/files_win.cpp win/memory_win.cpp win/native_window_win.cpp win/timing_win.cpp)
target_include_directories(vz_platform_system PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
target_link_libraries(vz_platform_system PUBLIC winmm advapi32 avrt user32)
# Vista's pipe and process calls.
set_source_files_properties(win/command_pipe_win.cpp PROPERTIES
    COMPILE_DEFINITIONS "WINVER=0x0A00;_WIN32_WINNT=0x0A00;UNICODE;_UNICODE;NOMINMAX;WIN32_LEAN_AND_MEAN")

# vadezaru.com, the command in a console (win/console_main.cpp), built beside vadezaru.exe.
# It needs no library beside it.
add_executable(vadezaru_console win/console_main.cpp)
set_target_properties(vadezaru_console PROPERTIES OUTPUT_NAME vadezaru SUFFIX .com
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_compile_definitions(vadezaru_console PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
target_link_libraries(vadezaru_console PRIVATE vz_platform_api)
if(MINGW)
    target_link_options(vadezaru_console PRIVATE -municode -static)
endif()
