# The audio mark read back: bursts found and paired in process, and through vantrel-cli read after ffmpeg's chains.
vantrel_test(av_sync_tests SOURCES av_sync_test.cpp support/command.cpp LIBS vantrel_check LABELS audio)
add_dependencies(av_sync_tests vantrel-cli)
