vx_add_tests(watchdog LIBS vxwatchdog MAIN vxguitestmain)
