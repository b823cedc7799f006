# Descriptor sets and messages made by protoc, with the JSON each message should give.
if(TARGET unit_tests)
  set(PROTOBUF_FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/src/export/testdata/make_protobuf_fixtures.py)
  set(PROTOBUF_FIXTURE_PROTOS ${CMAKE_SOURCE_DIR}/src/export/testdata/protobuf)
  set(PROTOBUF_FIXTURE_DIR ${CMAKE_BINARY_DIR}/protobuf_fixtures)
  file(GLOB PROTOBUF_FIXTURE_FILES CONFIGURE_DEPENDS ${PROTOBUF_FIXTURE_PROTOS}/*.proto)
  add_custom_command(
    OUTPUT ${PROTOBUF_FIXTURE_DIR}/cases.tsv
    COMMAND /usr/bin/python3 ${PROTOBUF_FIXTURE_SCRIPT} ${PROTOBUF_FIXTURE_PROTOS} ${PROTOBUF_FIXTURE_DIR}
    DEPENDS ${PROTOBUF_FIXTURE_SCRIPT} ${PROTOBUF_FIXTURE_FILES}
    COMMENT "Encoding protobuf fixtures with protoc")
  add_custom_target(protobuf_fixtures ALL DEPENDS ${PROTOBUF_FIXTURE_DIR}/cases.tsv)
  add_dependencies(unit_tests protobuf_fixtures)
  target_compile_definitions(unit_tests PRIVATE QV_PROTOBUF_FIXTURES="${PROTOBUF_FIXTURE_DIR}")
endif()
