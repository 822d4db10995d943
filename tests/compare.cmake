# vantrel-cli compare on files ffmpeg alters, its numbers against ffmpeg's filters, and its report in Chromium.
vantrel_test(compare_tests SOURCES compare_test.cpp support/command.cpp LABELS compare)
add_dependencies(compare_tests vantrel-cli)
