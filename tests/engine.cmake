vx_add_tests(engine LIBS vxengine)
