# The JSON export benchmark runs its Python baseline from the source tree.
if(TARGET bench_json_export)
  target_compile_definitions(bench_json_export PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
