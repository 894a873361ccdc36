// One TAB-separated line of the patch list.
#pragma once

#include <cstdint>
#include <string_view>

#include "VersionCheckRecords.h"

namespace tavo {

// Fields 1 to 8 by position (every field but the last), the last field is the
// address; the numeric fields read as leadingDecimalU64 reads. The line comes
// without its line end.
PatchListEntry parsePatchListLine(std::string_view line);

}  // namespace tavo
