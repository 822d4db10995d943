#pragma once
// A progress bar on stderr for loops over the pictures of a file: done /
// total, rate and time left, redrawn at most a few times a second, and only
// when stderr is a terminal.
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "platform/loop_host.h"

class CProgressHost : public CLoopHost {
public:
    // label: a word for the work ("burning"); total: pictures to go through,
    // or -1 when unknown.
    CProgressHost(std::string label, int total);
    ~CProgressHost() override;

    void RefreshTitleAndViews() override;
    bool ShowsPictures() const override { return false; }
    void CheckClosing() override;
    // Instead of the bar, the line status() makes, redrawn once a second:
    // for runs without an end of their own.
    void ShowStatus(std::function<std::string()> status) { m_status = std::move(status); }
    // Clears the bar line so that the next output starts clean.
    void Finish();
    double Seconds() const;

private:
    std::string m_strLabel;
    int m_nTotal;
    int m_nDone = 0;
    bool m_bTerminal;
    std::function<std::string()> m_status;
    std::chrono::steady_clock::time_point m_start, m_lastDraw;
};

// Ctrl+C, SIGTERM or SIGHUP asks the running loop to stop (it cleans up and
// returns); a second one ends at once.
void InstallInterruptHandler(CLoopHost* host);
