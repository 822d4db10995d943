# The desktop program under Qt's offscreen platform, and the picture drawing it uses.
if(TARGET vantrel_gui)
  vantrel_test(gui_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gui_test.cpp LIBS vantrel_gui LABELS gui)
  vantrel_test(gui_check_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gui_check_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/command.cpp LIBS vantrel_gui Qt6::Test LABELS gui)
  vantrel_test(gui_compare_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gui_compare_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/command.cpp LIBS vantrel_gui Qt6::Test LABELS gui)
  add_dependencies(gui_compare_tests vantrel-cli)
  # The application without windows: links app/ alone.
  vantrel_test(gui_app_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gui_app_test.cpp LIBS vantrel_app LABELS gui)
  add_dependencies(gui_app_tests vantrel-cli)
endif()
vantrel_test(draw_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/draw_test.cpp LABELS image)
