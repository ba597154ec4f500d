# The planner's rules and steps; a stand-in main program records how it is
# started.
vx_add_tests(planer LIBS vxplaner)
add_executable(vx_standin_voskarex planer/support/StandInVoskarex.cpp)
foreach(target planer_tests planer_integration_tests)
    if(TARGET ${target})
        add_dependencies(${target} vx_standin_voskarex)
    endif()
endforeach()
if(TARGET planer_integration_tests)
    add_dependencies(planer_integration_tests VxPlaner Voskarex)
endif()
# The window, on Qt's offscreen platform.
vx_add_tests(planer/gui LIBS vxplaner MAIN vxguitestmain)
