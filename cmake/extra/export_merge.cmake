# Merges cut exports under an address-space limit; AddressSanitizer cannot run so, hence the nosan
# label (the sanitizer build skips it, the plain build runs it).
if(TARGET unit_tests AND NOT QV_SANITIZE)
  add_executable(export_merge_memory_limit ${CMAKE_SOURCE_DIR}/tests/memory/export_merge_memory_limit.cc)
  target_link_libraries(export_merge_memory_limit PRIVATE quorvane_testing GTest::gtest_main)
  add_test(NAME export_merge_memory_limit COMMAND export_merge_memory_limit)
  set_tests_properties(export_merge_memory_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
