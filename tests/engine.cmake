vx_add_tests(engine/task LIBS vxengine)
vx_add_tests(engine/run LIBS vxengine)
vx_add_tests(engine LIBS vxengine)
# Whole runs that mail their report to the loopback SMTP servers.
vx_smtp_tests(engine_integration_tests)
