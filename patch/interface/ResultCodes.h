// The exported functions' results: the list's names for the public header's
// values, which callers have compiled in and so can never change.
#pragma once

#include "codes/Codes.h"
#include "tavoPatch.h"

namespace tavo {

static_assert(kResultOk == TAVOPATCH_OK);
static_assert(kResultFailed == TAVOPATCH_FAILED);
static_assert(kResultBadDownloadDir == TAVOPATCH_BAD_DOWNLOAD_DIR);
static_assert(kResultBadUtf8 == TAVOPATCH_BAD_UTF8);
static_assert(kResultBadRepository == TAVOPATCH_BAD_REPOSITORY);
static_assert(kResultBufferTooSmall == TAVOPATCH_BUFFER_TOO_SMALL);
static_assert(kResultNoVersionFile == TAVOPATCH_NO_VERSION_FILE);
static_assert(kResultBadVersionDir == TAVOPATCH_BAD_VERSION_DIR);

}  // namespace tavo
