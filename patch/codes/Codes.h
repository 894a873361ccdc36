// The codes of CodeList.def as constants, and the list itself for the tests
// and tables that read it.
#pragma once

#include <cstdint>

namespace tavo {

enum class CodeKind { Result, Detail, System, Status, Launcher, Foreign, Server };

// Windows error numbers are unsigned 32-bit where the system hands them out.
template <CodeKind>
struct CodeTypeOf {
    using type = int;
};
template <>
struct CodeTypeOf<CodeKind::System> {
    using type = uint32_t;
};

#define TAVO_CODE(kind, name, value, where, meaning) \
    inline constexpr CodeTypeOf<CodeKind::kind>::type name = value;
#include "codes/CodeList.def"
#undef TAVO_CODE

struct CodeInfo {
    CodeKind kind;
    const char* name;
    int64_t value;
    const char* where;
    const char* meaning;
};

inline constexpr CodeInfo kCodeList[] = {
#define TAVO_CODE(kind, name, value, where, meaning) {CodeKind::kind, #name, value, where, meaning},
#include "codes/CodeList.def"
#undef TAVO_CODE
};

}  // namespace tavo
