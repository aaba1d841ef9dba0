if(WIN32)
  # The cross build compiles GoogleTest from Debian's sources with the same
  # toolchain; the native build uses Debian's prebuilt libraries.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# What the build with every feature on makes for its tests (scripts/test
# builds only this target there): each test labelled "features" joins it, and
# a test that drives a program names that program with add_dependencies.
add_custom_target(feature-checks)

# qm_add_test(name SOURCES ... LIBS ... LABELS ...)
# Under Wine every test process costs a Wine start, so the cross build runs
# each test executable as one CTest test; the native build lists test cases.
function(qm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock qm_test_main qm_warnings)
  # gtest_discover_tests passes its properties on as a flat list, so a
  # second label would be read as a property name of its own.
  list(LENGTH ARG_LABELS label_count)
  if(NOT WIN32 AND label_count GREATER 1)
    message(FATAL_ERROR "qm_add_test(${name}): one label only on this platform, got '${ARG_LABELS}'")
  endif()
  if("features" IN_LIST ARG_LABELS)
    add_dependencies(feature-checks ${name})
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
