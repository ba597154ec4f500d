vx_add_tests(companion LIBS vxcompanion)
