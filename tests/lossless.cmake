# Anything FFmpeg decodes, burned into a new lossless copy; ffmpeg makes the masters and checks the copies.
vantrel_test(lossless_tests SOURCES lossless_test.cpp support/command.cpp LABELS lossless)
add_executable(restart_probe support/restart_probe.cpp)
target_link_libraries(restart_probe PRIVATE vantrel_core)
target_compile_definitions(lossless_tests PRIVATE RESTART_PROBE="$<TARGET_FILE:restart_probe>")
