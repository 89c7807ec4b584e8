# Helpers shared by every library of the tree.

# A plug-in: a shared library in the plug-in folder that links the core and the support library.
function(tervalo_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE tervalocore tervalosupport ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TERVALO_PLUGIN_DIR}
    PREFIX "lib")
  target_link_options(${name} PRIVATE ${TERVALO_NO_UNDEFINED})
  add_dependencies(tervalo_plugins ${name})
endfunction()

# A unit-test executable registered with CTest.
function(tervalo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Parameterised tests carry readable names of their own; their values are not dumped into the names as bytes.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TERVALO_PLUGINS=${TERVALO_PLUGIN_DIR};TERVALO_DATA=${TERVALO_DATA_DIR}"
    DISCOVERY_TIMEOUT 30)
  add_dependencies(${name} tervalo_plugins tervalo_data)
endfunction()

add_custom_target(tervalo_plugins)
include(GoogleTest)

# File permissions do not bind root: when the tests are built as root (as in CI), the named permission cases
# of a test executable run again as the unprivileged user "nobody".
execute_process(COMMAND id -u OUTPUT_VARIABLE TERVALO_BUILD_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETPRIV setpriv)
function(tervalo_unprivileged_rerun name target filter)
  if(TERVALO_BUILD_UID STREQUAL "0" AND SETPRIV)
    add_test(NAME ${name}
      COMMAND ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups $<TARGET_FILE:${target}> --gtest_filter=${filter}
      WORKING_DIRECTORY /tmp)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TMPDIR=/tmp;HOME=/tmp" FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED")
  endif()
endfunction()
