# Stepping and jumping in a 1080p H.264 file through the real document (offscreen):
#   bench/step_bench [pictures] [pair] (in the build directory; needs ffmpeg with libx264);
#   "pair": only Next Frame with a reference set (Compare with Reference)
if(TARGET vantrel_gui AND TARGET vantrel_test_support)
  add_executable(step_bench ${CMAKE_CURRENT_SOURCE_DIR}/step_bench.cpp)
  target_link_libraries(step_bench PRIVATE vantrel_gui vantrel_test_support)
  # The pair's reference is burned by the command line.
  target_compile_definitions(step_bench PRIVATE VANTREL_CLI="$<TARGET_FILE:vantrel-cli>")
  add_dependencies(step_bench vantrel-cli)
endif()
