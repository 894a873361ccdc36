// Resolution beneath a confined root with openat2 (RESOLVE_BENEATH): the
// kernel refuses whatever would leave the root, links included.
#pragma once

#include <string>

#include "ConfinedRoot.h"
#include "OsError.h"

namespace tavo {

class ConfinedRoot::Resolver {
public:
    explicit Resolver(const ConfinedRoot& root) : root_(root) {}

    // A descriptor for `relative` (-1 with errno set; EXDEV, or ELOOP when
    // links are refused, is a refusal). Nothing is pushed.
    int openDescriptor(const std::string& relative, int flags, unsigned mode) const;
    bool isRefusalErrno(int errnoValue) const;
    // Pushes the refusal code or the system error of `errnoValue` for `relative`.
    void reportFailure(int errnoValue, const std::string& relative, OsObject object) const;

    // `system` is a relative path in the system's form ('/' separators).
    int resolve(const std::string& system, int flags, unsigned mode = 0) const;
    // The parent of the last component, resolved beneath the root; the last
    // component itself is left to the *at call, which does not follow it.
    int openParent(const std::string& system, std::string& name) const;

private:
    uint64_t resolveFlags() const;
    int rootDescriptor() const { return static_cast<int>(root_.handle_); }

    const ConfinedRoot& root_;
};

}  // namespace tavo
