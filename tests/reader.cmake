# Reading the strip back: the reader on drawn strips, the sequence tally, vantrel-cli read.
# The ffmpeg goal runs (lossy coding, scaling, chain faults, speed) are bench/reader_goals.sh.
vantrel_test(reader_tests SOURCES reader_test.cpp support/command.cpp LABELS reader)
# The read loop in process, on files of strip numbers made in code.
vantrel_test(read_loop_tests SOURCES read_loop_test.cpp LIBS vantrel_check vantrel_media LABELS reader)
