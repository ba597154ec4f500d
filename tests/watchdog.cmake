vx_add_tests(watchdog LIBS vxwatchdog MAIN vxguitestmain)
# The end-to-end test starts the program.
if(TARGET watchdog_integration_tests)
    add_dependencies(watchdog_integration_tests VxWatchdog)
endif()
