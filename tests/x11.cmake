# The progress window's place on a real X server: run on an Xvfb server of its own, with a
# session bus of its own (without one, libdbus leaks its failed connection).
add_executable(controls_x11_tests controls/x11/ProgressPlacementTest.cpp support/X11TestMain.cpp)
target_include_directories(controls_x11_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(controls_x11_tests PRIVATE vxcontrols Qt6::Widgets GTest::gtest)
# The tests' own X server keeps a program that is still connecting when the
# last other client leaves.
add_test(NAME OwnXvfbKeepsAStartingProgram
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/on-own-xvfb 640x480x24 ${Python3_EXECUTABLE}
            ${CMAKE_CURRENT_SOURCE_DIR}/tools/own_xvfb_keeps_clients.py)
set_tests_properties(OwnXvfbKeepsAStartingProgram PROPERTIES LABELS "integration;x11")
add_test(NAME ProgressWindowPlacement
    COMMAND dbus-run-session -- ${CMAKE_CURRENT_SOURCE_DIR}/support/on-own-xvfb 1280x800x24 $<TARGET_FILE:controls_x11_tests>)
set_tests_properties(ProgressWindowPlacement PROPERTIES LABELS "controls;integration;x11")

# A notification area for the tests' X servers: docks the tray icons and tells
# which program's icons are there.
add_executable(vx_tray_host support/TrayHost.cpp)
target_link_libraries(vx_tray_host PRIVATE PkgConfig::VX_XCB)
# The programs stay in the tray: a resident automatic start, the control panel
# closed to the background, the folder watchdog.
add_test(NAME ResidentInTray COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/resident_tray.py
    $<TARGET_FILE_DIR:Voskarex> ${CMAKE_SOURCE_DIR})
set_tests_properties(ResidentInTray PROPERTIES LABELS "app;watchdog;integration;x11" SKIP_RETURN_CODE 77)
# A second start while "-auto" checks its schedules shows the control panel
# after the check; the notices of the check go through the one tray icon.
add_test(NAME OneTrayIcon COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tools/resident_tray.py
    $<TARGET_FILE_DIR:Voskarex> ${CMAKE_SOURCE_DIR} second)
set_tests_properties(OneTrayIcon PROPERTIES LABELS "app;integration;x11" SKIP_RETURN_CODE 77)

# The five programs as a user starts them: language and style from the
# shared settings, on an Xvfb server of their own; the desktop's settings
# portal is a stand-in on a bus of its own.
add_executable(startup_x11_tests controls/x11/ProgramStartupTest.cpp support/X11TestMain.cpp)
target_include_directories(startup_x11_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(startup_x11_tests PRIVATE Qt6::Widgets GTest::gtest)
add_dependencies(startup_x11_tests Voskarex VxStarter VxPlaner VxWatchdog Moblorix)
vx_add_fake_service(vx_fake_portal controls/support/FakePortal.cpp startup_x11_tests)
add_test(NAME ProgramStartup
    COMMAND dbus-run-session -- ${CMAKE_CURRENT_SOURCE_DIR}/support/on-own-xvfb 1280x800x24 $<TARGET_FILE:startup_x11_tests>)
set_tests_properties(ProgramStartup PROPERTIES LABELS "controls;integration;x11")

# The main program's dialogs stay in front of the window that opened them
# (transient for it), and its check boxes, disabled ones too, keep their edge in both styles.
add_executable(dialogs_x11_tests controls/x11/ProgramDialogsTest.cpp support/X11TestMain.cpp)
target_include_directories(dialogs_x11_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(dialogs_x11_tests PRIVATE Qt6::Widgets GTest::gtest)
add_dependencies(dialogs_x11_tests Voskarex)
add_test(NAME ProgramDialogs
    COMMAND dbus-run-session -- ${CMAKE_CURRENT_SOURCE_DIR}/support/on-own-xvfb 1280x800x24 $<TARGET_FILE:dialogs_x11_tests>)
set_tests_properties(ProgramDialogs PROPERTIES LABELS "controls;editor;integration;x11")
