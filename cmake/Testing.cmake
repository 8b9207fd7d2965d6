# orvanel_test(NAME SOURCES a.cpp b.cpp LIBS x y): a GoogleTest program registered with CTest.
if(ORVANEL_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(orvanel_test name)
  if(NOT ORVANEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A parameterized test is named by its instance (".../ex01_create"), not
  # by a dump of its parameter's bytes as well.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
