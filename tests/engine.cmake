vx_add_tests(engine/task LIBS vxengine)
vx_add_tests(engine/run LIBS vxengine)
vx_add_tests(engine LIBS vxengine)
