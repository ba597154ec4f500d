# The option dialogs, driven on Qt's offscreen platform.
vx_add_tests(editor LIBS vxeditor MAIN vxguitestmain)
