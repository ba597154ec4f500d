vx_add_tests(platform LIBS vxplatform)
# A stand-in for the login manager, run on a private bus by the tests.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
add_executable(vx_fake_logind platform/support/FakeLogind.cpp)
target_link_libraries(vx_fake_logind PRIVATE Qt6::Core Qt6::DBus)
if(TARGET platform_integration_tests)
    add_dependencies(platform_integration_tests vx_fake_logind)
endif()
