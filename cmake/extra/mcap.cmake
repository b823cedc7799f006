# MCAP fixtures laid out by an independent Python script at build time, and the memory-bound test.
if(TARGET format_tests)
  set(MCAP_FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/src/format/testdata/make_mcap_fixtures.py)
  set(MCAP_FIXTURE_DIR ${CMAKE_BINARY_DIR}/mcap_fixtures)
  add_custom_command(
    OUTPUT ${MCAP_FIXTURE_DIR}/stamp
    COMMAND /usr/bin/python3 ${MCAP_FIXTURE_SCRIPT} ${MCAP_FIXTURE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${MCAP_FIXTURE_DIR}/stamp
    DEPENDS ${MCAP_FIXTURE_SCRIPT}
    COMMENT "Laying out MCAP fixtures")
  add_custom_target(mcap_fixtures ALL DEPENDS ${MCAP_FIXTURE_DIR}/stamp)
  add_dependencies(format_tests mcap_fixtures)
  target_compile_definitions(format_tests PRIVATE QV_MCAP_FIXTURES="${MCAP_FIXTURE_DIR}")
endif()

# Reads under an address-space limit; AddressSanitizer cannot run so, hence the nosan label (the
# sanitizer build skips it, the plain build runs it).
if(TARGET format_tests)
  add_executable(mcap_memory_limit ${CMAKE_SOURCE_DIR}/tests/memory/mcap_memory_limit.cc)
  target_link_libraries(mcap_memory_limit PRIVATE quorvane_format_testing GTest::gtest_main)
  target_compile_definitions(mcap_memory_limit PRIVATE QV_MCAP_FIXTURES="${MCAP_FIXTURE_DIR}")
  add_dependencies(mcap_memory_limit mcap_fixtures)
  add_test(NAME mcap_memory_limit COMMAND mcap_memory_limit)
  set_tests_properties(mcap_memory_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
