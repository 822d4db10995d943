# Picture metrics, checked against ffmpeg's psnr and ssim filters.
vantrel_test(quality_tests SOURCES quality_test.cpp LIBS vantrel_quality)
