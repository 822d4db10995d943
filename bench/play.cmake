# Playback of a 1080p file through the real document and view (offscreen):
#   QT_QPA_PLATFORM=offscreen bench/play_bench [pictures] (in the build directory)
if(TARGET vantrel_gui AND TARGET vantrel_test_support)
  add_executable(play_bench ${CMAKE_CURRENT_SOURCE_DIR}/play_bench.cpp)
  target_link_libraries(play_bench PRIVATE vantrel_gui vantrel_test_support)
endif()
