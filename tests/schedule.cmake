vx_add_tests(schedule LIBS vxschedule)
