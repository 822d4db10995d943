/*
 * Draws the progress of a loop over pictures on stderr and turns signals into a request to stop.
 * The signal handler only sets a flag; CheckClosing carries it into m_bClosing of the installed
 * host, which the loop has to test. RefreshTitleAndViews does that check for each picture before
 * it decides whether to draw. Install the host before the loop, pass nullptr after it, and call
 * Finish before other output.
 */
#include "cli/progress.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
CLoopHost* g_host = nullptr;

void OnInterrupt(int)
{
    // _exit may be called from a signal handler; exit may not, as it runs cleanup code that the
    // signal may have interrupted.
    if (g_interrupted) _exit(130);
    g_interrupted = 1;
}
}  // namespace

void InstallInterruptHandler(CLoopHost* host)
{
    g_host = host;
    // Cleared before the handlers are set, so that an interrupt of an earlier loop does not stop
    // this one.
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = host ? OnInterrupt : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // A terminal that closes or a service manager that stops us asks the same as Ctrl+C.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void CProgressHost::CheckClosing()
{
    if (g_interrupted && g_host == this) m_bClosing = true;
}

CProgressHost::CProgressHost(std::string label, int total)
    : m_strLabel(std::move(label)), m_nTotal(total), m_bTerminal(::isatty(STDERR_FILENO)),
      m_start(std::chrono::steady_clock::now()), m_lastDraw(m_start)
{
}

CProgressHost::~CProgressHost() { Finish(); }

double CProgressHost::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CProgressHost::RefreshTitleAndViews()
{
    ++m_nDone;
    CheckClosing();
    if (!m_bTerminal) return;
    const auto now = std::chrono::steady_clock::now();
    if (m_status) {
        if (now - m_lastDraw < std::chrono::seconds(1)) return;
        m_lastDraw = now;
        std::fprintf(stderr, "\r%s\033[K", m_status().c_str());
        std::fflush(stderr);
        return;
    }
    // Without a total (a pipe, a container that does not count) only the count and the rate.
    const bool known = m_nTotal >= m_nDone;
    // The last picture is drawn even within the 100 ms, so that the bar reaches its end.
    if ((!known || m_nDone < m_nTotal) && now - m_lastDraw < std::chrono::milliseconds(100)) return;
    m_lastDraw = now;
    const double seconds = Seconds();
    const double rate = seconds > 0 ? m_nDone / seconds : 0;
    if (!known) {
        std::fprintf(stderr, "\r%s %d pictures  %.1f pictures/s ", m_strLabel.c_str(), m_nDone, rate);
        std::fflush(stderr);
        return;
    }
    const double left = rate > 0 ? (m_nTotal - m_nDone) / rate : 0;
    constexpr int kBar = 30;
    // 45 of 90 pictures fill 30 * 45 / 90 = 15 places. known ensures that done is not above the
    // total, so the bar never outgrows kBar.
    const int filled = m_nTotal > 0 ? kBar * m_nDone / m_nTotal : kBar;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBar, '.');
    std::fprintf(stderr, "\r%s [%s] %d/%d  %.1f pictures/s  %.0f s left ", m_strLabel.c_str(), bar.c_str(), m_nDone,
                 m_nTotal, rate, left);
    std::fflush(stderr);
}

void CProgressHost::Finish()
{
    if (m_bTerminal && m_nDone > 0) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        // Makes a second call, such as the destructor's, do nothing.
        m_bTerminal = false;
    }
}
