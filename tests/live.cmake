# Live runs on the loopback: play into a delaying relay, read on its far side.
vantrel_test(live_tests SOURCES live_test.cpp support/command.cpp support/udp_relay.cpp LIBS vantrel_media LABELS live
             SERIAL)
add_dependencies(live_tests vantrel-cli)
# The relay on its own, for bench/live.sh.
add_executable(vantrel-udp-relay support/udp_relay_main.cpp support/udp_relay.cpp)
target_include_directories(vantrel-udp-relay PRIVATE support)
