# The include rules of ARCHITECTURE.md: platform/ no Qt, core/ neither app/ nor ui/, app/ no ui/.
add_test(NAME layers COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
         -P ${CMAKE_CURRENT_SOURCE_DIR}/check_layers.cmake)
