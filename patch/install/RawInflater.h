// A zlib stream for raw DEFLATE data (no zlib header), ended when it goes.
#pragma once

#include <zlib.h>

#include <cstring>

namespace tavo {

class RawInflater {
public:
    RawInflater() {
        std::memset(&stream_, 0, sizeof stream_);
        ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    ~RawInflater() {
        if (ready_) inflateEnd(&stream_);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    // Null when zlib could not set the stream up.
    z_stream* get() { return ready_ ? &stream_ : nullptr; }

private:
    z_stream stream_;
    bool ready_ = false;
};

}  // namespace tavo
