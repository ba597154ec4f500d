vx_add_tests(app LIBS vxapp)
