# Test main for the windows: a QApplication on Qt's offscreen platform.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Test)
add_library(vxguitestmain STATIC support/GuiTestMain.cpp support/TestSupport.cpp support/TestSupport.h)
target_include_directories(vxguitestmain PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vxguitestmain PUBLIC Qt6::Widgets Qt6::Test GTest::gtest)
target_compile_definitions(vxguitestmain PRIVATE VX_SOURCE_DIR_DEFAULT="${CMAKE_SOURCE_DIR}")

vx_add_tests(controls LIBS vxcontrols MAIN vxguitestmain)

# Shows a message box on a display and saves a picture of it (scripts/screenshot-msgbox).
add_executable(vxmsgboxshot controls/tools/MsgBoxShot.cpp)
target_link_libraries(vxmsgboxshot PRIVATE vxcontrols)

# Opens one of the program's windows with fixture data and saves a picture
# of it (scripts/screenshots).
add_executable(vxwindowshot controls/tools/WindowShot.cpp controls/tools/DeviceShot.cpp)
target_link_libraries(vxwindowshot PRIVATE vxstarter vxplaner vxdevices vxapp vxeditor vxscheduleui vxcontrols)

# A stand-in for the desktop's notification service, run on a private bus.
vx_add_fake_service(vx_fake_notifications controls/support/FakeNotifications.cpp controls_integration_tests)

# The viewer opens a log the built program wrote.
if(TARGET controls_integration_tests AND TARGET Voskarex)
    add_dependencies(controls_integration_tests Voskarex)
endif()

# The FTP browser's tests use the loopback servers and certificates of the
# network tests.
if(TARGET controls_integration_tests)
    target_sources(controls_integration_tests PRIVATE net/support/NetTestSupport.cpp)
    target_link_libraries(controls_integration_tests PRIVATE vxnet)
endif()

# Starts as the programs do and prints the formats of the chosen language.
add_executable(vx_language_probe controls/support/LanguageProbe.cpp)
target_link_libraries(vx_language_probe PRIVATE vxcontrols)
if(TARGET controls_integration_tests)
    add_dependencies(controls_integration_tests vx_language_probe)
endif()
