# The include rules between the layers: run as `cmake -DSOURCE_DIR=... -P check_layers.cmake`.
# Each library's own link line keeps out the Qt modules it does not link (a bare <QWidget> does
# not compile in core/ or app/); what the compiler cannot see is checked here: our own headers of
# a higher layer, and Qt headers named with their module.
set(forbidden_platform "^#include [<\"](Q|core/|app/|ui/)")
set(forbidden_core "^#include [<\"](app/|ui/|QtGui/|QtWidgets/)")
set(forbidden_app "^#include [<\"](ui/|QtWidgets/)")
set(failed FALSE)
foreach(layer platform core app)
    file(GLOB_RECURSE sources ${SOURCE_DIR}/macro_app/${layer}/*.cpp
         ${SOURCE_DIR}/macro_app/${layer}/*.h)
    foreach(source ${sources})
        file(STRINGS ${source} includes REGEX "^#include ")
        foreach(line ${includes})
            if(line MATCHES "${forbidden_${layer}}")
                file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
                message(SEND_ERROR "${shown}: ${line} (${layer}/ may not include it)")
                set(failed TRUE)
            endif()
        endforeach()
    endforeach()
endforeach()
if(NOT failed)
    message(STATUS "the layers include only what they may")
endif()
