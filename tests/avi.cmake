# The AVI container: walk, loading, vantrel-cli info, and files written by ffmpeg.
vantrel_test(avi_tests SOURCES avi_test.cpp avi_cli_test.cpp avi_ffmpeg_test.cpp audio_mark_test.cpp support/command.cpp)
# OpenDML files of more than 1 GiB made by ffmpeg, written on /dev/shm: about 20 s.
vantrel_test(avi_opendml_tests SOURCES avi_opendml_test.cpp support/command.cpp)
target_compile_definitions(avi_tests PRIVATE VANTREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
