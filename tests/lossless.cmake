# Anything FFmpeg decodes, burned into a new lossless copy; ffmpeg makes the masters and checks the copies.
vantrel_test(lossless_tests SOURCES lossless_test.cpp support/command.cpp LABELS lossless)
