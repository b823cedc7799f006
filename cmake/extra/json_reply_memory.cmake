# Runs the built program on a large policy file and large replies under an address-space limit;
# AddressSanitizer cannot run so, hence the nosan label (the sanitizer build skips it, the plain
# build runs it).
if(TARGET unit_tests AND NOT QV_SANITIZE)
  add_executable(json_reply_memory_limit ${CMAKE_SOURCE_DIR}/tests/memory/json_reply_memory_limit.cc)
  target_link_libraries(json_reply_memory_limit PRIVATE quorvane_testing GTest::gtest_main)
  add_dependencies(json_reply_memory_limit quorvane)
  add_test(NAME json_reply_memory_limit COMMAND json_reply_memory_limit)
  set_tests_properties(json_reply_memory_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
