// Resolution beneath a confined root on Windows, where no system call
// confines a path: the text may not leave (no absolute path, drive, stream or
// ".."), every existing component is checked for links (reparse points), and
// an opened handle's final path must lie beneath the root's.
#pragma once

#include <windows.h>

#include <string>

#include "ConfinedRoot.h"

namespace tavo {

class ConfinedRoot::Resolver {
public:
    explicit Resolver(const ConfinedRoot& root) : root_(root) {}

    // The system path of `relative` below the root; false when the text alone
    // leads out: absolute, a drive or stream (':'), or a name of dots and
    // spaces other than ".".
    bool systemPath(const std::string& relative, std::wstring& out) const;
    // Every existing component of `relative` stays beneath the root: with
    // links refused none is a link, otherwise each link resolves beneath it.
    // The last component is left out unless `includingLast` (an operation on
    // the link itself). False for a text that leads out.
    bool staysBeneath(const std::string& relative, bool includingLast) const;
    // After an open: the handle's final path lies beneath the root.
    bool holdsBeneath(HANDLE handle) const;
    // `path` (a system path) leads out of the root, as a link (seen as one or
    // not) whose target is not beneath it or that leads nowhere. Removing
    // such a link is refused: Wine deletes what a link names, not the link.
    bool isLinkLeadingOut(const std::wstring& path) const;
    // The system path of `relative` for a removal: its text and its parents
    // stay beneath the root and it is no link that leads out.
    bool removablePath(const std::string& relative, std::wstring& out) const;

private:
    bool componentStays(const std::wstring& path, bool last) const;
    bool isBeneath(const std::wstring& finalPath) const;

    const ConfinedRoot& root_;
};

// The path the handle's file has after every link, "\\?\" form; empty when
// the system cannot tell.
std::wstring finalPathOf(HANDLE handle);

}  // namespace tavo
