# The task starter: settings, command line and the run rules as tables; the
# runs with a stand-in main program, the error mail to the loopback SMTP
# servers and the program itself.
vx_add_tests(starter LIBS vxstarter)
vx_smtp_tests(starter_integration_tests)
if(TARGET starter_integration_tests)
    add_dependencies(starter_integration_tests VxStarter)
endif()
# The window and its dialogs.
vx_add_tests(starter/gui LIBS vxstarter MAIN vxguitestmain)
# Its scheduled tasks start the starter beside the tests.
if(TARGET starter_gui_tests)
    add_dependencies(starter_gui_tests VxStarter)
endif()
# Ending other programs' windows on a real X server (the test keeps the
# window manager's client list itself).
add_executable(vx_test_window starter/x11/TestWindow.cpp)
target_link_libraries(vx_test_window PRIVATE PkgConfig::VX_XCB)
add_executable(starter_x11_tests starter/x11/TerminateProgramsTest.cpp)
target_include_directories(starter_x11_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(starter_x11_tests PRIVATE vxstarter vxtestmain GTest::gtest PkgConfig::VX_XCB)
add_dependencies(starter_x11_tests vx_test_window)
add_test(NAME StarterTerminatePrograms COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/on-own-xvfb 1024x768x24 $<TARGET_FILE:starter_x11_tests>)
set_tests_properties(StarterTerminatePrograms PROPERTIES LABELS "starter;integration;x11")
