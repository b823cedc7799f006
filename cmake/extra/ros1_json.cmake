# ROS 1 messages serialized by genpy, with the JSON each should decode to, made at build time.
if(TARGET format_tests)
  set(ROS1_FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/src/format/testdata/make_ros1_fixtures.py)
  set(ROS1_FIXTURES ${CMAKE_BINARY_DIR}/ros1_fixtures/ros1_cases.tsv)
  add_custom_command(
    OUTPUT ${ROS1_FIXTURES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/ros1_fixtures
    COMMAND /usr/bin/python3 ${ROS1_FIXTURE_SCRIPT} ${ROS1_FIXTURES}
    DEPENDS ${ROS1_FIXTURE_SCRIPT}
    COMMENT "Serializing ROS 1 fixtures with genpy")
  add_custom_target(ros1_fixtures ALL DEPENDS ${ROS1_FIXTURES})
  add_dependencies(format_tests ros1_fixtures)
  target_compile_definitions(format_tests PRIVATE QV_ROS1_FIXTURES="${ROS1_FIXTURES}")
endif()
