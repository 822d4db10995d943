# The desktop's dialogs, on the offscreen platform.
if(TARGET vantrel_dialogs)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  vantrel_test(gui_dialogs_tests SOURCES gui_dialogs_test.cpp LIBS vantrel_dialogs Qt6::Test LABELS gui)
  set_target_properties(gui_dialogs_tests PROPERTIES AUTOMOC ON)
endif()

# Save with time code through the whole desktop, dialogs answered in code.
if(TARGET vantrel_gui)
  vantrel_test(gui_save_tests SOURCES gui_save_test.cpp LIBS vantrel_gui Qt6::Test LABELS gui)
  # The audio mark's copy is checked against vantrel-cli's.
  add_dependencies(gui_save_tests vantrel-cli)
endif()
