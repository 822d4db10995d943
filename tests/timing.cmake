# When pictures are shown: durations, freezes, stutter, cadence; in process and through vantrel-cli read.
vantrel_test(timing_tests SOURCES timing_test.cpp support/command.cpp LIBS vantrel_check LABELS timing)
add_dependencies(timing_tests vantrel-cli)
