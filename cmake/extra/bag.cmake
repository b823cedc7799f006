# ROS 1 bag: interoperability with python3-rosbag, and the address-space-limited reading test.
if(NOT QV_FUZZ)
  set(QV_ROSBAG_PYTHON /usr/bin/python3)
  set(BAG_INTEROP ${CMAKE_SOURCE_DIR}/tests/interop/bag_interop.py)
  set(BAG_WORK ${CMAKE_BINARY_DIR}/bag-interop)
  add_test(NAME bag_interop_ours_to_rosbag
    COMMAND ${QV_ROSBAG_PYTHON} ${BAG_INTEROP} $<TARGET_FILE:bag-tool> ${BAG_WORK}/ours ours-to-rosbag)
  add_test(NAME bag_interop_rosbag_none
    COMMAND ${QV_ROSBAG_PYTHON} ${BAG_INTEROP} $<TARGET_FILE:bag-tool> ${BAG_WORK}/none rosbag-to-ours none)
  add_test(NAME bag_interop_rosbag_lz4
    COMMAND ${QV_ROSBAG_PYTHON} ${BAG_INTEROP} $<TARGET_FILE:bag-tool> ${BAG_WORK}/lz4 rosbag-to-ours lz4)
  add_test(NAME bag_interop_rosbag_bz2
    COMMAND ${QV_ROSBAG_PYTHON} ${BAG_INTEROP} $<TARGET_FILE:bag-tool> ${BAG_WORK}/bz2 rosbag-bz2)
  set_tests_properties(bag_interop_ours_to_rosbag bag_interop_rosbag_none bag_interop_rosbag_lz4
    bag_interop_rosbag_bz2 PROPERTIES TIMEOUT 300)

  if(NOT QV_SANITIZE)
    add_executable(bag_address_limit_tests ${CMAKE_SOURCE_DIR}/tests/nosan/bag_address_limit.cc)
    target_link_libraries(bag_address_limit_tests PRIVATE quorvane_format_testing GTest::gtest)
    add_test(NAME bag_address_limit COMMAND bag_address_limit_tests)
    set_tests_properties(bag_address_limit PROPERTIES LABELS nosan)
  endif()
endif()
