# Picture sources: the own IYUV AVI reader and FFmpeg's decoders on files ffmpeg makes.
vantrel_test(media_tests SOURCES media_test.cpp support/command.cpp LIBS vantrel_media LABELS media)
