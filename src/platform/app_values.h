#pragma once
// Values the picture classes ask of the application object.
#include <functional>

struct CAppValues {
    // Bits per pixel of the display; 0 means "ask the display once".
    int m_nScreenBits = 24;
    // Set when drawing must call PrepareViewMatrix before it reads the view matrix.
    bool m_bPrepareViewMatrix = false;
    // Bits per pixel of the main window's display, or its plane count when that is 1.
    std::function<int()> m_queryDisplayDepth;
};

CAppValues& AppValues();
