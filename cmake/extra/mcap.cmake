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
