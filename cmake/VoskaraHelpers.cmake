# One static library per source folder: every .cpp of the folder belongs to it,
# so adding a unit needs no edit of a CMakeLists.
function(vx_add_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# One test program per folder of tests/ (label = folder name), and one for its
# integration/ subfolder (labels folder + integration): tests that start
# servers or call outside tools.
function(vx_add_tests folder)
    cmake_parse_arguments(ARG "" "MAIN" "LIBS" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN vxtestmain)
    endif()
    file(GLOB unit CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    file(GLOB integ CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/integration/*.cpp)
    if(unit)
        add_executable(${folder}_tests ${unit})
        target_link_libraries(${folder}_tests PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock)
        gtest_discover_tests(${folder}_tests DISCOVERY_MODE PRE_TEST
            PROPERTIES LABELS "${folder}" ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
    if(integ)
        add_executable(${folder}_integration_tests ${integ})
        target_link_libraries(${folder}_integration_tests PRIVATE ${ARG_LIBS} ${ARG_MAIN} GTest::gtest GTest::gmock)
        gtest_discover_tests(${folder}_integration_tests DISCOVERY_MODE PRE_TEST
            PROPERTIES LABELS "${folder};integration" ENVIRONMENT "VX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    endif()
endfunction()
