#pragma once
// Command, pane and string numbers of the desktop program.

// Application commands.
#define ID_FILE_OPEN 57601
#define ID_FILE_CLOSE 57602
#define ID_FILE_PRINT_SETUP 57606
#define ID_FILE_PRINT 57607
#define ID_FILE_PRINT_DIRECT 57608
#define ID_FILE_PRINT_PREVIEW 57609
// Recent Documents: one command per entry, newest first.
#define ID_FILE_MRU_FILE1 57616
#define ID_FILE_MRU_COUNT 4
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NEXT_PANE 57680
#define ID_PREV_PANE 57681

// Reopen the copy written with time code at its first marked picture; posted only.
#define ID_REOPEN_TIMECODE_COPY 32773
// Save with time code (Ctrl+T).
#define ID_SAVE_TIMECODE 32775
// Check Strips (Ctrl+K).
#define ID_CHECK_STRIPS 32776
// Go to Picture (Ctrl+G).
#define ID_GOTO_PICTURE 32777
// Compare with Reference (Ctrl+R).
#define ID_COMPARE_REFERENCE 32778

// Navigation and playback.
#define ID_FIRST_FRAME 59200
#define ID_PREVIOUS_FRAME 59201
#define ID_PAUSE 59202
#define ID_PLAY 59203
#define ID_NEXT_FRAME 59204
#define ID_LAST_FRAME 59205

// View.
#define ID_VIEW_STATUS_BAR 59393
#define ID_ORIGINAL_SIZE 219
#define ID_REAL_TIME 220

// Windows.
#define ID_WINDOW_ARRANGE 57649
#define ID_WINDOW_CASCADE 57650
#define ID_WINDOW_TILE_HORZ 57651
#define ID_WINDOWS_DIALOG 163

// Looks: 210..218.
#define ID_VIEW_APPLOOK_WIN_2000 210
#define ID_VIEW_APPLOOK_OFF_XP 211
#define ID_VIEW_APPLOOK_WIN_XP 212
#define ID_VIEW_APPLOOK_OFF_2003 213
#define ID_VIEW_APPLOOK_VS_2005 214
#define ID_VIEW_APPLOOK_OFF_2007_BLUE 215
#define ID_VIEW_APPLOOK_OFF_2007_BLACK 216
#define ID_VIEW_APPLOOK_OFF_2007_SILVER 217
#define ID_VIEW_APPLOOK_OFF_2007_AQUA 218

// Status bar panes.
#define ID_STATUSBAR_PANE1 156
#define ID_STATUSBAR_PANE2 157
#define ID_STATUSBAR_PANE3 158
// The strip of the picture on screen.
#define ID_STATUSBAR_PANE4 159
// Where the picture on screen is: "Picture 17 of 250 · 00:00:00.640".
#define ID_STATUSBAR_PANE5 160
// The pair of the picture on screen with its reference picture, and its numbers.
#define ID_STATUSBAR_PANE6 161
