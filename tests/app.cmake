vx_add_tests(app LIBS vxapp)
# Runs with the progress window as their sink.
vx_add_tests(app/gui LIBS vxapp vxeditor vxcontrols MAIN vxguitestmain)
# The end-to-end tests start the built program.
if(TARGET app_integration_tests)
    add_dependencies(app_integration_tests Voskarex vx_fake_logind vx_fake_notifications)
    # Every program is checked for core dumps.
    add_dependencies(app_integration_tests VxStarter VxPlaner VxWatchdog Moblorix vxtaskpassword)
endif()

# A run with errors under LANGUAGE=de writes no English text of the catalogue.
add_test(NAME GermanRun COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/german_run.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR})
set_tests_properties(GermanRun PROPERTIES LABELS "app;locale")
# The five programs on settings they cannot read or that are no plain file,
# on a settings folder others may read, and on a home folder, a settings file, a log folder and task names that
# are bytes (no UTF-8); and the logs each program makes there, its owner's.
foreach(case unreadable special private bytes logs)
    add_test(NAME StartSettings_${case} COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/start_settings.py
        ${case} $<TARGET_FILE_DIR:Voskarex>)
    set_tests_properties(StartSettings_${case} PROPERTIES LABELS "app;integration")
endforeach()
# A killed run to the loopback FTP server of the network tests.
if(TARGET app_integration_tests)
    target_link_libraries(app_integration_tests PRIVATE vxnettestsupport)
endif()
# Runs that mail their report to the loopback SMTP servers.
vx_smtp_tests(app_integration_tests)
# Holds the user's instance for the tests of a second start of the program.
add_executable(vx_instance_peer app/support/InstancePeer.cpp)
target_link_libraries(vx_instance_peer PRIVATE vxapp)
if(TARGET app_integration_tests)
    add_dependencies(app_integration_tests vx_instance_peer)
endif()
# A schedule made on the schedules page runs with the built program.
if(TARGET app_gui_tests)
    add_dependencies(app_gui_tests Voskarex)
endif()
# The update check against the loopback HTTPS server of the network tests.
if(TARGET app_gui_tests)
    target_link_libraries(app_gui_tests PRIVATE vxnettestsupport)
endif()
# Loaded into a program by the window tests: tells which controls its
# layouts squeeze below their least size.
add_library(vx_widget_probe MODULE support/WidgetSizeProbe.cpp)
target_link_libraries(vx_widget_probe PRIVATE Qt6::Widgets)
# The windows of the programs open inside the screen, at scale 2 too with
# their minimum size, on a first start too; at scale 2 the preferences and the
# companions scroll rather than squeeze; a start with a task file asks its
# question; the task window belongs to the panel with a notification area too;
# the German panel grows to show a task whole; dialogs handed over (a cleanup,
# a verify after "Save?") open inside the screen.
add_test(NAME WindowsFitTheScreen COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/windows_fit.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR} $<TARGET_FILE:vx_tray_host> $<TARGET_FILE:vx_widget_probe>)
# (Many program starts: dialogs handed over a dozen times each.)
set_tests_properties(WindowsFitTheScreen PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77 TIMEOUT 3600)
# Every window of the five programs, every way it is opened, at every screen,
# scale and look: alive 10 s after it mapped, painted, inside the screen, no
# control squeezed. CI runs the pair cover of the dimensions plus the named
# cells (VX_FULL_MATRIX=1: the full product), split into shards that ctest runs
# side by side, a cell at a time each.
set(VX_WINDOW_SHARDS 8)
math(EXPR last_window_shard "${VX_WINDOW_SHARDS} - 1")
foreach(shard RANGE ${last_window_shard})
    add_test(NAME WindowsMatrix${shard} COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/windows_fit.py
        $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR} $<TARGET_FILE:vx_tray_host> $<TARGET_FILE:vx_widget_probe>
        matrix ${shard} ${VX_WINDOW_SHARDS})
    set_tests_properties(WindowsMatrix${shard} PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77
        TIMEOUT 1800)
endforeach()
# A batch run in a home named by bytes keeps its runtime folder by them and
# says nothing of it (no display needed).
add_test(NAME ByteHomeBatchRun COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/byte_home_task.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR} batch)
set_tests_properties(ByteHomeBatchRun PROPERTIES LABELS "app;integration")
# A task made with the wizard in a home named by bytes is shown whole by the
# panel, held by the task window and started from the panel (real program,
# its keys; skipped without Xvfb).
add_test(NAME ByteHomeTask COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/byte_home_task.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR} wizard $<TARGET_FILE:vx_widget_probe>)
set_tests_properties(ByteHomeTask PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77)
# A verify task handed over while "Save changed task?" is open waits for the
# answer, then opens (real program, openbox; skipped without them).
add_test(NAME QuestionStaysInFront COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/question_in_front.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR})
set_tests_properties(QuestionStaysInFront PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77)
# SIGTERM and SIGHUP with a modal window over the control panel write the
# settings and end the program (on an X server of its own; skipped without one).
add_test(NAME SignalWithModalWindow COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/signal_modal.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR})
set_tests_properties(SignalWithModalWindow PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77)
# SIGTERM and SIGHUP after a backup has done its work (its final status waits
# for Done, or its log is in the viewer) end the program with the run's exit
# state and a complete log.
add_test(NAME SignalAfterRun COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/signal_after_run.py
    $<TARGET_FILE:Voskarex> ${CMAKE_SOURCE_DIR})
set_tests_properties(SignalAfterRun PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77)
