# Live runs on the loopback: play into a delaying relay, read on its far side.
vantrel_test(live_tests SOURCES live_test.cpp support/command.cpp support/udp_relay.cpp LABELS live)
add_dependencies(live_tests vantrel-cli)
