# The JSON export benchmark runs the built program, and its Python baseline from the source tree.
if(TARGET bench_json_export)
  target_compile_definitions(bench_json_export PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(bench_json_export quorvane)
endif()

# Renders long streams under an address-space limit; AddressSanitizer cannot run so, hence the
# nosan label (the sanitizer build skips it, the plain build runs it).
if(TARGET unit_tests AND NOT QV_SANITIZE)
  add_executable(json_export_memory_limit ${CMAKE_SOURCE_DIR}/tests/memory/json_export_memory_limit.cc)
  # Some of its cases run the built program against the fake platform under a limit.
  target_link_libraries(json_export_memory_limit PRIVATE quorvane_testing GTest::gtest_main)
  add_dependencies(json_export_memory_limit quorvane)
  add_test(NAME json_export_memory_limit COMMAND json_export_memory_limit)
  set_tests_properties(json_export_memory_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
