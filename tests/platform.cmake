vx_add_tests(platform LIBS vxplatform)
# A stand-in for the login manager, run on a private bus by the tests.
vx_add_fake_service(vx_fake_logind platform/support/FakeLogind.cpp platform_integration_tests)
# A stand-in for the desktop session manager, run on a private bus by the tests.
vx_add_fake_service(vx_fake_gnome_session platform/support/FakeGnomeSession.cpp platform_integration_tests)
# A stand-in for an X session manager (XSMP over ICE), for the tests of the
# session end on such desktops.
vx_add_fake_service(vx_fake_xsmp_session platform/support/FakeXsmpSession.cpp platform_integration_tests)
target_link_libraries(vx_fake_xsmp_session PRIVATE PkgConfig::VX_XSMP)
# A stand-in for the user's service manager, the login manager's lingering and
# sleep notice and the power daemon, run on a private bus by the tests.
vx_add_fake_service(vx_fake_systemd platform/support/FakeSystemd.cpp platform_integration_tests)
