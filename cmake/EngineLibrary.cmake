# identsrv_engine_library(NAME [DEPS ...]): a static library of every .cpp file in the current
# folder, with the engine's precompiled headers. Engine libraries never link Qt.
function(identsrv_engine_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    identsrv_precompiled_headers(${name} ENGINE)
endfunction()

# A test program's files are compiled together, all in one compile, which makes the templates they
# share (GoogleTest's and the standard library's) once instead of in every file. The helpers of
# each file's anonymous namespace then meet those of the others: a name that two files define
# differently fails to compile here, and one of them takes another name.
option(IDENTSRV_UNITY_TESTS "Compile each test program's files together" ON)

# identsrv_test_code(TARGET): TARGET is a test's own code (its cases, fixtures and main), compiled
# at -O1 in an optimized tree: the code under test keeps the tree's optimization, while a test
# body, run once, gains nothing from more and compiles in half the time. A Debug tree stays -O0.
function(identsrv_test_code target)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>")
endfunction()

# The most seconds one test may take, also under the sanitizers: a test that hangs fails with its
# name instead of holding up the run.
set(IDENTSRV_TEST_TIMEOUT 180)

# identsrv_test(NAME [PROTOKIT] [QT] [DEPS ...] [THREADED_SUITES ...] [SLOW_TESTS ...]): a
# GoogleTest executable of every .cpp file in the current folder, its tests registered with CTest.
# PROTOKIT: the tests run with the real libprotokit.so bound. QT: as PROTOKIT, inside a Qt
# application on the offscreen platform. THREADED_SUITES: the suites (GoogleTest patterns) whose
# code runs on several threads, in the test or in a program of this build it starts; their tests
# carry the label "threaded", which the ThreadSanitizer pass runs, and the program joins the
# target threaded_tests. SLOW_TESTS: the tests (Suite.Case) that take many times as long as the
# others, above all under the sanitizers; ctest -j starts them first, so that the run does not end
# waiting for one of them alone (a fresh build folder has no times of an earlier run to go by).
function(identsrv_test name)
    cmake_parse_arguments(ARG "PROTOKIT;QT" "" "DEPS;THREADED_SUITES;SLOW_TESTS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(IDENTSRV_SANITIZE MATCHES "thread" AND ARG_THREADED_SUITES)
        # ThreadSanitizer runs the threaded suites only: the files that name none of them are
        # left out of its build. A program without threaded suites is declared whole, and never
        # built there.
        list(JOIN ARG_THREADED_SUITES "|" suites)
        set(threaded_sources)
        foreach(source ${sources})
            file(STRINGS ${source} mentions REGEX "[^A-Za-z0-9_](${suites})[^A-Za-z0-9_]")
            if(mentions)
                list(APPEND threaded_sources ${source})
            endif()
        endforeach()
        if(threaded_sources)
            set(sources ${threaded_sources})
        endif()
    endif()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${IDENTSRV_UNITY_TESTS}
                                             UNITY_BUILD_BATCH_SIZE 0)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    # In long test bodies g++ 12 takes the short-string copies of std::string for accesses out
    # of bounds, overlapping or of uninitialized bytes, depending on what it inlines (with the
    # precompiled headers, files compiled together or another optimization level, other tests);
    # g++ 13 no longer does. The tests run under AddressSanitizer, which sees a real overflow.
    set(gcc12 "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>")
    set(gcc12_false_warnings -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow
                             -Wno-stringop-overread -Wno-maybe-uninitialized)
    target_compile_options(${name} PRIVATE "$<${gcc12}:${gcc12_false_warnings}>")
    identsrv_test_code(${name})
    identsrv_unfuzzed(${name})
    add_dependencies(${name} protokit)
    if(ARG_QT)
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/QtTestMain.cpp)
        target_link_libraries(${name} PRIVATE identsrv_protocol Qt6::Test)
        identsrv_precompiled_headers(${name} QT)
    else()
        if(ARG_PROTOKIT)
            target_link_libraries(${name} PRIVATE identsrv_protokit_main)
        else()
            target_link_libraries(${name} PRIVATE GTest::gtest_main)
        endif()
        identsrv_precompiled_headers(${name} TESTS)
    endif()
    set(discovery ${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set(properties ENVIRONMENT "IDENTSRV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                   TIMEOUT ${IDENTSRV_TEST_TIMEOUT})
    if(NOT ARG_THREADED_SUITES)
        gtest_discover_tests(${discovery} PROPERTIES ${properties})
    else()
        list(TRANSFORM ARG_THREADED_SUITES APPEND ".*")
        list(JOIN ARG_THREADED_SUITES ":" threaded)
        gtest_discover_tests(${discovery} TEST_FILTER "${threaded}"
            PROPERTIES LABELS threaded ${properties})
        gtest_discover_tests(${discovery} TEST_FILTER "-${threaded}" PROPERTIES ${properties})
        add_dependencies(threaded_tests ${name})
    endif()
    if(ARG_SLOW_TESTS)
        # The tests are only known once ctest has listed the program's cases: ctest reads this
        # file after those lists, and passes over a test that a tree leaves out.
        list(JOIN ARG_SLOW_TESTS " " slow)
        set(costs ${CMAKE_CURRENT_BINARY_DIR}/${name}_slow_tests.cmake)
        file(WRITE ${costs} "set_tests_properties(${slow} PROPERTIES COST 1000)\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${costs})
    endif()
endfunction()
