vx_add_tests(maintenance LIBS vxmaintenance vxnettestsupport)
# The end-to-end tests start the built program; restores from a server use
# the loopback FTP servers of the network tests.
if(TARGET maintenance_integration_tests)
    add_dependencies(maintenance_integration_tests Voskarex)
endif()
# The table of held commands: a program of its own, small, since each of
# its cells is a test ctest starts apart from the others.
vx_add_tests(maintenance/guard LIBS vxcore vxnettestsupport)
if(TARGET maintenance_guard_integration_tests)
    add_dependencies(maintenance_guard_integration_tests Voskarex)
endif()
# Restores with the run dialogs installed.
vx_add_tests(maintenance/gui LIBS vxmaintenance vxcontrols vxeditor MAIN vxguitestmain)
# Batch cleanups mail their report to the loopback SMTP servers.
vx_smtp_tests(maintenance_integration_tests)
