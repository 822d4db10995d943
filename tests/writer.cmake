vantrel_test(writer_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/writer_test.cpp)
