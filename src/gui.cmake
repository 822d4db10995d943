# The desktop layer: application, documents and commands (app/), windows (ui/),
# command numbers and icons (res/), and the program `vantrel`.
# app/ knows no window: it links without ui/ (the test of the application alone links it so).
add_library(vantrel_app STATIC
  app/check_strips.cpp
  app/command_router.cpp
  app/compare_pair.cpp
  app/goto_picture.cpp
  app/host_services.cpp
  app/media_picture.cpp
  app/save_timecode.cpp
  app/vantrel_app.cpp
  app/vantrel_doc.cpp
)
target_include_directories(vantrel_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantrel_app PUBLIC vantrel_core vantrel_media vantrel_check vantrel_quality Qt6::Widgets
  Qt6::PrintSupport)

add_library(vantrel_gui STATIC
  ui/check_window.cpp
  ui/child_frame.cpp
  ui/compare_window.cpp
  ui/main_frame.cpp
  ui/ribbon_bar.cpp
  ui/vantrel_view.cpp
  res/vantrel.qrc
)
target_link_libraries(vantrel_gui PUBLIC vantrel_app)
# The dialogs' library joins when its part of the build defines it (in any order).
target_link_libraries(vantrel_gui PUBLIC $<TARGET_NAME_IF_EXISTS:vantrel_dialogs>)

add_executable(vantrel main.cpp)
target_link_libraries(vantrel PRIVATE vantrel_gui)
