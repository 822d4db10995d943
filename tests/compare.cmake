# vantrel-cli compare on files ffmpeg alters, its numbers against ffmpeg's filters, and its report in Chromium.
vantrel_test(compare_tests SOURCES compare_test.cpp support/command.cpp LABELS compare)
add_dependencies(compare_tests vantrel-cli)
# The compare loop in process, on files of strip numbers made in code.
vantrel_test(compare_loop_tests SOURCES compare_loop_test.cpp LIBS vantrel_check vantrel_media vantrel_quality
  LABELS compare)
