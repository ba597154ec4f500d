vx_add_tests(platform LIBS vxplatform)
