vx_add_tests(schedule LIBS vxschedule)
# The desktop session managers, stood in for (on a private bus, over ICE), the
# service manager and the power daemons, and the helper program under test.
if(TARGET schedule_integration_tests)
    add_dependencies(schedule_integration_tests vx_fake_gnome_session vx_fake_xsmp_session vx_fake_systemd vxsched)
endif()
