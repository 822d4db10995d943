#pragma once
// What a loop over pictures (playback, the time code writer) needs of the
// document it runs for: show the picture it has just made current, let the
// user act in between, and tell when a close was requested.
class CLoopHost {
public:
    virtual ~CLoopHost() = default;
    // Repaints title and views at once and dispatches pending events.
    virtual void RefreshTitleAndViews() = 0;
    // False when nobody looks at the pictures, so a loop may skip making
    // the display matrix of each one.
    virtual bool ShowsPictures() const { return true; }
    // Asked for each picture while ShowsPictures(): false lets the loop skip
    // the display of this one, so a view may follow at its own pace.
    virtual bool ShowsNextPicture() { return true; }
    // Sets m_bClosing when a close was requested outside the loop's own
    // events (a signal), without showing anything.
    virtual void CheckClosing() {}
    // A close was requested; every loop ends when it sees this.
    bool m_bClosing = false;
};
