# Ctrl-C during an export run under a low address-space limit; AddressSanitizer cannot run so,
# hence the nosan label (the sanitizer build skips it, the plain build runs it).
if(TARGET unit_tests AND NOT QV_SANITIZE)
  add_executable(ctrl_c_address_limit ${CMAKE_SOURCE_DIR}/tests/memory/ctrl_c_address_limit.cc)
  target_link_libraries(ctrl_c_address_limit PRIVATE quorvane_testing GTest::gtest_main)
  add_dependencies(ctrl_c_address_limit quorvane)
  add_test(NAME ctrl_c_address_limit COMMAND ctrl_c_address_limit)
  set_tests_properties(ctrl_c_address_limit PROPERTIES LABELS nosan TIMEOUT 300)
endif()
