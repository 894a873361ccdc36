// SHA-1 through the system's cryptography (CNG): one algorithm provider for
// the process, one hash object per Sha1.
#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "Sha1.h"

namespace tavo {

namespace {

// The provider lives as long as the library.
class Sha1Provider {
public:
    Sha1Provider() {
        if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0)
            algorithm_ = nullptr;
        DWORD length = 0;
        ULONG written = 0;
        if (algorithm_ != nullptr &&
            BCryptGetProperty(algorithm_, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length),
                              sizeof length, &written, 0) == 0)
            objectLength_ = length;
    }
    ~Sha1Provider() {
        if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
    }
    Sha1Provider(const Sha1Provider&) = delete;
    Sha1Provider& operator=(const Sha1Provider&) = delete;

    BCRYPT_ALG_HANDLE algorithm() const { return algorithm_; }
    std::size_t objectLength() const { return objectLength_; }

private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    std::size_t objectLength_ = 0;
};

const Sha1Provider& provider() {
    static const Sha1Provider instance;
    return instance;
}

}  // namespace

struct Sha1::Engine {
    Engine() : object(provider().objectLength()) {}
    ~Engine() { destroy(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void destroy() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        hash = nullptr;
    }
    // Without a hash object nothing can be hashed; the system only refuses
    // one when it is out of memory or has no SHA-1 at all.
    void create() {
        destroy();
        if (BCryptCreateHash(provider().algorithm(), &hash, object.data(), static_cast<ULONG>(object.size()),
                             nullptr, 0, 0) != 0)
            std::abort();
    }

    std::vector<UCHAR> object;
    BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha1::Sha1() : engine_(std::make_unique<Engine>()) { reset(); }

Sha1::~Sha1() = default;

void Sha1::reset() { engine_->create(); }

void Sha1::update(const void* data, std::size_t length) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    // The system takes at most 4 GiB per call.
    while (length > 0) {
        constexpr ULONG kMaxPiece = std::numeric_limits<ULONG>::max();
        const ULONG piece = length > kMaxPiece ? kMaxPiece : static_cast<ULONG>(length);
        BCryptHashData(engine_->hash, bytes, piece, 0);
        bytes += piece;
        length -= piece;
    }
}

Sha1::Digest Sha1::finish() {
    Digest digest{};
    BCryptFinishHash(engine_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    reset();
    return digest;
}

}  // namespace tavo
