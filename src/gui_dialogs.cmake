# The desktop's dialogs: time code insertion, raw video layout, About box and the controls they use.
add_library(vantrel_dialogs STATIC
  ui/dialog_units.cpp
  ui/popup_dialog.cpp
  ui/spin_button.cpp
  ui/static_link.cpp
  ui/about_box.cpp
  ui/timecode_dialog.cpp
  ui/raw_video_dialog.cpp
)
target_link_libraries(vantrel_dialogs PUBLIC vantrel_core Qt6::Widgets)
