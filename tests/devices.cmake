vx_add_tests(devices LIBS vxdevices)
# The end-to-end tests start the built program.
if(TARGET devices_integration_tests)
    add_dependencies(devices_integration_tests Moblorix)
endif()
# The window on the offscreen platform.
vx_add_tests(devices/ui LIBS vxdevices MAIN vxguitestmain)
