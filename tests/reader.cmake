# Reading the strip back: the reader on drawn strips, the sequence tally, vantrel-cli read.
# The ffmpeg goal runs (lossy coding, scaling, chain faults, speed) are bench/reader_goals.sh.
vantrel_test(reader_tests SOURCES reader_test.cpp support/command.cpp LABELS reader)
