# Opening long videos for random access (the picture index and picture 1):
#   bench/open_bench FILE... (in the build directory)
add_executable(open_bench ${CMAKE_CURRENT_SOURCE_DIR}/open_bench.cpp)
target_link_libraries(open_bench PRIVATE vantrel_media)
