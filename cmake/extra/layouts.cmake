# Reads a large layout data file under an address-space limit; AddressSanitizer cannot run so,
# hence the nosan label (the sanitizer build skips it, the plain build runs it).
if(TARGET unit_tests AND NOT QV_SANITIZE)
  add_executable(layout_data_memory_limit ${CMAKE_SOURCE_DIR}/tests/memory/layout_data_memory_limit.cc)
  target_link_libraries(layout_data_memory_limit PRIVATE quorvane_testing GTest::gtest_main)
  add_test(NAME layout_data_memory_limit COMMAND layout_data_memory_limit)
  set_tests_properties(layout_data_memory_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
# The layout data benchmark runs the built program.
if(TARGET bench_layout_data_order)
  add_dependencies(bench_layout_data_order quorvane)
endif()
