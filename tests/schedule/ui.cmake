# The schedule's dialogs, driven on Qt's offscreen platform.
vx_add_tests(schedule/ui LIBS vxscheduleui MAIN vxguitestmain)
