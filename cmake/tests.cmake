# The tests: GoogleTest, one shared precompiled header, and orb_tests() for the folders.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# The test framework's headers are compiled once and shared by every test executable.
file(WRITE ${CMAKE_BINARY_DIR}/orb_gtest_pch.cc "")
add_library(orb_gtest_pch OBJECT ${CMAKE_BINARY_DIR}/orb_gtest_pch.cc)
target_link_libraries(orb_gtest_pch PRIVATE GTest::gtest GTest::gmock)
set(ORB_TEST_DEFINITIONS ORB_BIN_DIR="${CMAKE_BINARY_DIR}/bin" ORB_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_compile_definitions(orb_gtest_pch PRIVATE ${ORB_TEST_DEFINITIONS})
# In the sanitizer build the programs and libraries under test are instrumented; the test drivers
# themselves are not, which halves the time that build takes to compile.
set(ORB_TEST_COMPILE_OPTIONS "")
if(ORB_SANITIZE)
  set(ORB_TEST_COMPILE_OPTIONS -fno-sanitize=all)
endif()
target_compile_options(orb_gtest_pch PRIVATE ${ORB_TEST_COMPILE_OPTIONS})
target_precompile_headers(orb_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>)

# A folder's tests: every .cc in its tests/ folder, one executable, one ctest entry per test case.
#   orb_tests(name library... [PROGRAMS program...])
# PROGRAMS: the programs the tests start from the build's bin directory, built before the tests.
function(orb_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 ORB "" "" "PROGRAMS")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
  if(NOT sources)
    message(FATAL_ERROR "orb_tests(${name}): no tests in ${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ORB_UNPARSED_ARGUMENTS} testkit GTest::gtest GTest::gtest_main GTest::gmock)
  if(ORB_PROGRAMS)
    add_dependencies(${name} ${ORB_PROGRAMS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_precompile_headers(${name} REUSE_FROM orb_gtest_pch)
  target_compile_definitions(${name} PRIVATE ${ORB_TEST_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${ORB_TEST_COMPILE_OPTIONS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "ORB_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
