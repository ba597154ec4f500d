vx_add_tests(schedule LIBS vxschedule)
# The desktop's session manager, stood in for on a private bus.
if(TARGET schedule_integration_tests)
    add_dependencies(schedule_integration_tests vx_fake_gnome_session)
endif()
