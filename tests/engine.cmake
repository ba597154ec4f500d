vx_add_tests(engine/task LIBS vxengine)
vx_add_tests(engine/run LIBS vxengine)
vx_add_tests(engine LIBS vxengine)
# Whole runs that mail their report to the loopback SMTP servers.
vx_smtp_tests(engine_integration_tests)
# Runs to the loopback FTP server of the network tests.
target_link_libraries(engine_integration_tests PRIVATE vxnettestsupport)
