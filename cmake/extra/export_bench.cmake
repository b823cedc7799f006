# The export download benchmark serves its streams over loopback with the test support's HTTP
# server and runs the built program.
if(TARGET bench_export_download)
  target_link_libraries(bench_export_download PRIVATE quorvane_testing)
  add_dependencies(bench_export_download quorvane)
endif()
