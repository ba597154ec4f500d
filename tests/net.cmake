# Certificates and loopback servers of the network tests (also for the mail tests).
add_library(vxnettestsupport STATIC net/support/NetTestSupport.cpp net/support/NetTestSupport.h)
target_link_libraries(vxnettestsupport PUBLIC vxtestmain Qt6::Core GTest::gtest)
vx_add_tests(net LIBS vxnet vxnettestsupport)
include(${CMAKE_CURRENT_SOURCE_DIR}/net/integration/SmtpFixture.cmake)
