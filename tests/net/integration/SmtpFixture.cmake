# The loopback SMTP servers as a ctest fixture "smtp": started before the
# first test that needs them, stopped after the last. vx_smtp_tests(target)
# gives the target the servers' folder and makes its mail tests (names with
# "Mail" or "Smtp") require the fixture.
set(VX_SMTP_STATE ${CMAKE_BINARY_DIR}/smtp-servers)
set(_vx_smtp_script ${CMAKE_CURRENT_LIST_DIR}/smtp_fixture.sh)
add_test(NAME smtp_servers_start COMMAND ${_vx_smtp_script} start ${VX_SMTP_STATE})
add_test(NAME smtp_servers_stop COMMAND ${_vx_smtp_script} stop ${VX_SMTP_STATE})
set_tests_properties(smtp_servers_start PROPERTIES FIXTURES_SETUP smtp LABELS "net;integration")
set_tests_properties(smtp_servers_stop PROPERTIES FIXTURES_CLEANUP smtp LABELS "net;integration")

function(vx_smtp_tests target)
    if(NOT TARGET ${target})
        return()
    endif()
    target_compile_definitions(${target} PRIVATE VX_SMTP_STATE="${VX_SMTP_STATE}")
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_smtp.cmake)
    file(WRITE ${script}
        "foreach(t IN LISTS ${target}_TESTS)\n"
        "  if(t MATCHES \"Mail|Smtp\")\n"
        "    set_tests_properties(\"\${t}\" PROPERTIES FIXTURES_REQUIRED smtp)\n"
        "  endif()\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

vx_smtp_tests(net_integration_tests)
