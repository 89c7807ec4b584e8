# Database test executables: each runs once on the embedded SQLite database and once on a PostgreSQL
# server that the fixture "tervalo_pg" starts on loopback for the run and stops after it.


set(TERVALO_PG_ENV_FILE ${CMAKE_BINARY_DIR}/pgtest.env)
set(TERVALO_PGSERVER_SCRIPT ${CMAKE_SOURCE_DIR}/tests/extdb/pgserver.sh)

get_property(_tervalo_pg_fixture GLOBAL PROPERTY TERVALO_PG_FIXTURE)
if(NOT _tervalo_pg_fixture)
  set_property(GLOBAL PROPERTY TERVALO_PG_FIXTURE 1)
  add_test(NAME tervalo_pg_start COMMAND sh ${TERVALO_PGSERVER_SCRIPT} start ${TERVALO_PG_ENV_FILE})
  add_test(NAME tervalo_pg_stop COMMAND sh ${TERVALO_PGSERVER_SCRIPT} stop ${TERVALO_PG_ENV_FILE})
  set_tests_properties(tervalo_pg_start PROPERTIES FIXTURES_SETUP tervalo_pg TIMEOUT 120)
  set_tests_properties(tervalo_pg_stop PROPERTIES FIXTURES_CLEANUP tervalo_pg TIMEOUT 120)
endif()

# tervalo_db_test(name SOURCES ... [LIBS ...] [POSTGRES_ONLY])
function(tervalo_db_test name)
  cmake_parse_arguments(T "POSTGRES_ONLY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main tervalo_test_console tervalocore tervalosupport ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/extdb)
  target_compile_definitions(${name} PRIVATE
    TERVALO_SQLITE_ODBC="${TERVALO_SQLITE_ODBC}"
    TERVALO_PSQL_ODBC="${TERVALO_PSQL_ODBC}"
    TERVALO_PGSERVER_SCRIPT="sh ${TERVALO_PGSERVER_SCRIPT}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} tervalo_plugins tervalo_data)
  set(common "TERVALO_PLUGINS=${TERVALO_PLUGIN_DIR}" "TERVALO_DATA=${TERVALO_DATA_DIR}")
  if(NOT T_POSTGRES_ONLY)
    add_test(NAME ${name}.sqlite COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}.sqlite PROPERTIES ENVIRONMENT "${common};TERVALO_TEST_DB=sqlite" TIMEOUT 300)
  endif()
  add_test(NAME ${name}.postgres COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name}.postgres PROPERTIES
    ENVIRONMENT "${common};TERVALO_TEST_DB=postgres;TERVALO_PG_ENV=${TERVALO_PG_ENV_FILE}"
    FIXTURES_REQUIRED tervalo_pg RESOURCE_LOCK tervalo_pg TIMEOUT 300)
endfunction()
