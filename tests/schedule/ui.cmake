# The schedule's dialogs, driven on Qt's offscreen platform.
vx_add_tests(schedule/ui LIBS vxscheduleui MAIN vxguitestmain)
# The units the wizard's tasks write call the scheduler's helper beside the
# tests.
if(TARGET schedule_ui_integration_tests)
    add_dependencies(schedule_ui_integration_tests vxsched)
endif()
