/*
 * Looks up handlers and enable rules by command number, first within one target and then along a
 * chain, where the first target that has an entry ends the search and null targets are skipped.
 */
#include "app/command_router.h"

bool CCmdTarget::HasCommandHandler(int id) const
{
    const auto it = m_map.find(id);
    return it != m_map.end() && it->second.command;
}

bool CCmdTarget::OnCommand(int id)
{
    const auto it = m_map.find(id);
    if (it == m_map.end() || !it->second.command) return false;
    // A copy: the handler may remove its own target's entries or the target itself.
    const std::function<void()> handler = it->second.command;
    handler();
    return true;
}

bool CCmdTarget::OnUpdateCommand(CCmdUI& ui)
{
    const auto it = m_map.find(ui.m_nID);
    if (it == m_map.end() || !it->second.update) return false;
    it->second.update(ui);
    return true;
}

// Handler and rule share one entry, created by whichever is mapped first, so either may be empty
// and lookups test for that. Mapping again replaces the earlier one.
void CCmdTarget::MapCommand(int id, std::function<void()> handler) { m_map[id].command = std::move(handler); }

void CCmdTarget::MapUpdate(int id, std::function<void(CCmdUI&)> rule) { m_map[id].update = std::move(rule); }

bool RouteCommand(const CommandChain& chain, int id)
{
    for (CCmdTarget* target : chain)
        if (target && target->OnCommand(id)) return true;
    return false;
}

void RouteUpdate(const CommandChain& chain, CCmdUI& ui)
{
    for (CCmdTarget* target : chain)
        if (target && target->OnUpdateCommand(ui)) return;
    // Reached only when no target has a rule.
    bool handled = false;
    for (CCmdTarget* target : chain) handled = handled || (target && target->HasCommandHandler(ui.m_nID));
    ui.Enable(handled);
}
