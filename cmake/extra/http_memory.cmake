# Runs the built program against replies without end under an address-space limit; AddressSanitizer
# cannot run so, hence the nosan label (the sanitizer build skips it, the plain build runs it).
if(TARGET unit_tests AND NOT QV_SANITIZE)
  add_executable(reply_trailers_memory_limit ${CMAKE_SOURCE_DIR}/tests/memory/reply_trailers_memory_limit.cc)
  target_link_libraries(reply_trailers_memory_limit PRIVATE quorvane_testing GTest::gtest_main)
  add_dependencies(reply_trailers_memory_limit quorvane)
  add_test(NAME reply_trailers_memory_limit COMMAND reply_trailers_memory_limit)
  set_tests_properties(reply_trailers_memory_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
