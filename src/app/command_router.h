#pragma once
// Commands by number: each target keeps a small map of command handlers and
// enable rules; a command travels along a chain of targets and the first one
// with a handler takes it.
#include <QString>
#include <functional>
#include <unordered_map>
#include <vector>

// The state one enable rule gives its command (or status pane).
class CCmdUI {
public:
    explicit CCmdUI(int id) : m_nID(id) {}
    void Enable(bool on = true) { m_bEnabled = on; }
    // 0 clear, 1 checked.
    void SetCheck(int check = 1) { m_nCheck = check; }
    void SetRadio(bool on = true) { m_nCheck = on ? 1 : 0; }
    void SetText(const QString& text)
    {
        m_strText = text;
        m_bTextSet = true;
    }
    // A tooltip in place of the command's own, e.g. why it is unavailable.
    void SetToolTip(const QString& tip) { m_strToolTip = tip; }

    const int m_nID;
    bool m_bEnabled = false;
    int m_nCheck = -1;  // -1: the rule said nothing about the check mark
    QString m_strText;
    bool m_bTextSet = false;
    QString m_strToolTip;  // empty: the command's own
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    bool HasCommandHandler(int id) const;
    // Runs the handler of id; false when this target has none.
    bool OnCommand(int id);
    // Runs the enable rule of id; false when this target has none.
    bool OnUpdateCommand(CCmdUI& ui);

protected:
    void MapCommand(int id, std::function<void()> handler);
    void MapUpdate(int id, std::function<void(CCmdUI&)> rule);

private:
    struct Entry {
        std::function<void()> command;
        std::function<void(CCmdUI&)> update;
    };
    std::unordered_map<int, Entry> m_map;
};

using CommandChain = std::vector<CCmdTarget*>;

// The first target of the chain with a handler runs it; false when none has one.
bool RouteCommand(const CommandChain& chain, int id);
// The first enable rule in the chain decides; without one the command is
// enabled exactly when some target handles it.
void RouteUpdate(const CommandChain& chain, CCmdUI& ui);
