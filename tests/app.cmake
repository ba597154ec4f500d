vx_add_tests(app LIBS vxapp)
# The end-to-end tests start the built program.
if(TARGET app_integration_tests)
    add_dependencies(app_integration_tests Voskarex vx_fake_logind)
endif()
