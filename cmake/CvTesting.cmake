# cv_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program; every test in it is registered with CTest when ctest runs.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

function(cv_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} cvtestsupport GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "CV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
