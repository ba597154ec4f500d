# The option dialogs, driven on Qt's offscreen platform.
vx_add_tests(editor LIBS vxeditor MAIN vxguitestmain)
# The test mail goes to the loopback SMTP servers of the network tests.
vx_smtp_tests(editor_integration_tests)
