# The task window and the option dialogs, driven on Qt's offscreen platform.
vx_add_tests(editor LIBS vxeditor MAIN vxguitestmain)
# The test mail goes to the loopback SMTP servers of the network tests.
vx_smtp_tests(editor_integration_tests)
# A task made in the task window runs with the built program.
if(TARGET editor_integration_tests)
    add_dependencies(editor_integration_tests Voskarex)
endif()
# Removing a folder with its backup on the loopback FTP server.
if(TARGET editor_integration_tests)
    target_link_libraries(editor_integration_tests PRIVATE vxnettestsupport)
endif()
