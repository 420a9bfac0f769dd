# identsrv_engine_library(NAME [DEPS ...]): a static library of every .cpp file in the current
# folder. Engine libraries never link Qt.
function(identsrv_engine_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The most seconds one test may take, also under the sanitizers: a test that hangs fails with its
# name instead of holding up the run.
set(IDENTSRV_TEST_TIMEOUT 180)

# identsrv_test(NAME [PROTOKIT] [DEPS ...]): a GoogleTest executable of every .cpp file in the
# current folder, its tests registered with CTest. PROTOKIT: the tests run with the real
# libprotokit.so bound.
function(identsrv_test name)
    cmake_parse_arguments(ARG "PROTOKIT" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    add_dependencies(${name} protokit)
    if(ARG_PROTOKIT)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/ProtokitMain.cpp)
        target_link_libraries(${name} PRIVATE identsrv_protocol)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        PROPERTIES ENVIRONMENT "IDENTSRV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                   TIMEOUT ${IDENTSRV_TEST_TIMEOUT})
endfunction()
