# The desktop's dialogs, on the offscreen platform.
if(TARGET vantrel_dialogs)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  vantrel_test(gui_dialogs_tests SOURCES gui_dialogs_test.cpp LIBS vantrel_dialogs Qt6::Test LABELS gui)
  set_target_properties(gui_dialogs_tests PROPERTIES AUTOMOC ON)
endif()
