# Y4M and raw .yuv files burned in place, checked with ffmpeg and vantrel-cli read.
vantrel_test(yuv_tests SOURCES yuv_test.cpp support/command.cpp LABELS yuv)
