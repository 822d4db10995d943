# The walk of a 1080p file of 10,000 pictures and GotoPicture of one 1080p picture:
#   bench/walk_bench (in the build directory)
add_executable(walk_bench ${CMAKE_CURRENT_SOURCE_DIR}/walk_bench.cpp)
target_link_libraries(walk_bench PRIVATE vantrel_test_support benchmark::benchmark)
