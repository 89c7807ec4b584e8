# Helpers shared by every library of the tree.

# lld links the libraries and the test executables in a fraction of the time of the BFD linker; without it the
# compiler's own linker is used.
set(TERVALO_LINKER lld CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(TERVALO_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${TERVALO_LINKER} TERVALO_HAVE_LINKER_${TERVALO_LINKER})
  if(TERVALO_HAVE_LINKER_${TERVALO_LINKER})
    add_link_options(-fuse-ld=${TERVALO_LINKER})
  endif()
endif()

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

# The longest a test may run where it names no time of its own: a test that hangs fails instead of blocking
# the run. ctest reads the default from DartConfiguration.tcl in the build folder.
set(TERVALO_TEST_TIMEOUT 300)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/DartConfiguration.tcl CONTENT "TimeOut: @TERVALO_TEST_TIMEOUT@\n" @ONLY)

# A unit-test executable registered with CTest, one test per GoogleTest case. The cases are listed when ctest
# starts (not at build time), so a build never runs a test executable.
function(tervalo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main tervalo_test_console ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Parameterised tests carry readable names of their own; their values are not dumped into the names as bytes.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    # The discovery flattens the properties into one list, so each property takes one element here: two
    # variables in ENVIRONMENT would split into a stray property and lose TIMEOUT.
    PROPERTIES ENVIRONMENT "TERVALO_PLUGINS=${TERVALO_PLUGIN_DIR}"
      ENVIRONMENT_MODIFICATION "TERVALO_DATA=set:${TERVALO_DATA_DIR}"
      TIMEOUT ${TERVALO_TEST_TIMEOUT}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  add_dependencies(${name} tervalo_plugins tervalo_data)
endfunction()

add_custom_target(tervalo_plugins)
include(GoogleTest)

# File permissions do not bind root: when the tests are built as root (as in CI), the named permission cases
# of a test executable run again as the unprivileged user "nobody". That user keeps the one right to read and
# search any folder (CAP_DAC_READ_SEARCH), so the test executable and its libraries are reached wherever the
# clone lies (a folder only root may enter, too); writing stays refused, which is what these cases check, so
# a case that needs reading refused does not belong in such a rerun.
execute_process(COMMAND id -u OUTPUT_VARIABLE TERVALO_BUILD_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETPRIV setpriv)
function(tervalo_unprivileged_rerun name target filter)
  if(TERVALO_BUILD_UID STREQUAL "0" AND SETPRIV)
    add_test(NAME ${name}
      COMMAND ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups
        --inh-caps=+dac_read_search --ambient-caps=+dac_read_search
        $<TARGET_FILE:${target}> --gtest_filter=${filter}
      WORKING_DIRECTORY /tmp)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "TMPDIR=/tmp;HOME=/tmp" FAIL_REGULAR_EXPRESSION "SKIPPED|FAILED"
      TIMEOUT ${TERVALO_TEST_TIMEOUT})
  endif()
endfunction()
