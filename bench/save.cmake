# A save with time code through the desktop against vantrel-cli burn on the same 720p file:
#   bench/save_bench [pictures] (in the build directory; needs vantrel-cli built beside it)
if(TARGET vantrel_gui AND TARGET vantrel_test_support)
  add_executable(save_bench ${CMAKE_CURRENT_SOURCE_DIR}/save_bench.cpp)
  target_link_libraries(save_bench PRIVATE vantrel_gui vantrel_test_support)
endif()
