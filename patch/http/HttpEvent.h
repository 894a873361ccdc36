// What the notification callback posts to a request's queue and the pump
// consumes: a few numbers, copied into the queue's slots, so the path of each
// body piece allocates nothing. The header text travels beside it, in the
// request.
#pragma once

#include <cstdint>

namespace tavo {

enum class HttpEventKind : int {
    SendComplete = 0,
    HeadersAvailable = 2,
    ReadComplete = 3,
    EndOfData = 4,
    RequestError = 5,
    Cancel = 6,
};

struct HttpEvent {
    HttpEventKind kind = HttpEventKind::Cancel;
    uint32_t bytes = 0;      // ReadComplete
    uint32_t operation = 0;  // RequestError
    uint32_t error = 0;      // RequestError: Windows error number
};

}  // namespace tavo
