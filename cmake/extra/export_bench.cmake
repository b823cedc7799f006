# The export download benchmark runs the built program.
if(TARGET bench_export_download)
  add_dependencies(bench_export_download quorvane)
endif()
