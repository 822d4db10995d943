#pragma once
// FFmpeg's capture devices ("v4l2", "lavfi", "x11grab"): libavdevice is
// loaded at run time, and only for an input that names a format libavformat
// does not know, as its dependencies (sound servers, X, SDL) would cost every
// start-up and add thread-local data to every process. No FFmpeg header here.
#include "media/picture_source.h"

// The library's soname, as the build found it ("libavdevice.so.59").
extern const char kDevicesLibrary[];

// Loads library and registers its devices with libavformat, once per process;
// false, with the reason in error, when it cannot be loaded.
bool RegisterDevices(const char* library, MediaError& error);
