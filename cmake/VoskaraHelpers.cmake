# One static library per source folder (DIR: a subfolder of the current one):
# every .cpp of the folder belongs to it, so adding a unit needs no edit of a
# CMakeLists.
function(vx_add_library name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_DIR)
        set(dir ${dir}/${ARG_DIR})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# One test program per folder of tests/ (labels = the folder's path parts, so
# "core/fs" is labelled core and fs), and one for its integration/ subfolder
# (labels folder + integration): tests that start servers or call outside
# tools.
function(vx_add_tests folder)
    cmake_parse_arguments(ARG "" "MAIN" "LIBS" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN vxtestmain)
    endif()
    file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB integ CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/integration/*.cpp)
    string(REPLACE "/" "_" stem ${folder})
    string(REPLACE "/" ";" labels ${folder})
    if(unit)
        _vx_test_program(${stem}_tests "${labels}" "${unit}")
    endif()
    if(integ)
        _vx_test_program(${stem}_integration_tests "${labels};integration" "${integ}")
    endif()
endfunction()

# Tests are discovered when ctest runs, and the discovery script cannot pass a
# list of labels through; a second script, run after it, labels every test the
# discovery found (it lists them in <target>_TESTS).
function(_vx_test_program target labels sources)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock)
    # Listing the tests of a sanitized program takes seconds on a busy machine.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script}
        "foreach(t IN LISTS ${target}_TESTS)\n"
        "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${labels}\"\n"
        "    ENVIRONMENT \"VX_SOURCE_DIR=${CMAKE_SOURCE_DIR}\")\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
