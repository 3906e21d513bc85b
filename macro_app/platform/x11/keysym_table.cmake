# Generates the keysym-to-Unicode table from the keysymdef.h of the X11 headers, which names the
# character of every legacy keysym in a comment ("/* U+044F CYRILLIC SMALL LETTER YA */").
# Entries marked as approximate ("/*(U+...)*/") are left out: those keysyms are not that character.
function(vz_generate_keysym_table header output)
    file(STRINGS "${header}" lines REGEX "^#define XK_[A-Za-z0-9_]+ +0x[0-9a-fA-F]+ +/\\* U\\+[0-9A-Fa-f]+ ")
    set(body "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^#define XK_[A-Za-z0-9_]+ +(0x[0-9a-fA-F]+) +/\\* U\\+([0-9A-Fa-f]+) .*$"
               "\\1;\\2" pair "${line}")
        list(GET pair 0 keysym)
        list(GET pair 1 ucs)
        # Unicode keysyms (0x01000000 + code point) are converted arithmetically.
        string(LENGTH "${keysym}" len)
        if(len LESS 9)
            string(APPEND body "    {${keysym}, 0x${ucs}},\n")
        endif()
    endforeach()
    set(text "// Generated from ${header}; do not edit.\n${body}")
    if(EXISTS "${output}")
        file(READ "${output}" old)
        if(old STREQUAL text)
            return()
        endif()
    endif()
    file(WRITE "${output}" "${text}")
endfunction()
