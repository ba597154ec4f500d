vx_add_tests(watchdog LIBS vxwatchdog MAIN vxguitestmain)
# The end-to-end test starts the program.
if(TARGET watchdog_integration_tests)
    add_dependencies(watchdog_integration_tests VxWatchdog)
endif()

# Opens one of the watchdog's windows and saves a picture of it
# (scripts/screenshots).
add_executable(vxwatchdogshot watchdog/tools/WatchdogShot.cpp)
target_link_libraries(vxwatchdogshot PRIVATE vxwatchdog)
