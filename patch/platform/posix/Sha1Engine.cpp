// SHA-1 on OpenSSL's EVP interface.
#include <openssl/evp.h>

#include <cstdlib>

#include "Sha1.h"

namespace tavo {

struct Sha1::Engine {
    Engine() : ctx(EVP_MD_CTX_new()) {
        // Without a context nothing can be hashed; this only happens when the
        // process is out of memory.
        if (ctx == nullptr) std::abort();
    }
    ~Engine() { EVP_MD_CTX_free(ctx); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    EVP_MD_CTX* ctx;
};

Sha1::Sha1() : engine_(std::make_unique<Engine>()) { reset(); }

Sha1::~Sha1() = default;

void Sha1::reset() { EVP_DigestInit_ex(engine_->ctx, EVP_sha1(), nullptr); }

void Sha1::update(const void* data, std::size_t length) {
    if (length != 0) EVP_DigestUpdate(engine_->ctx, data, length);
}

Sha1::Digest Sha1::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(engine_->ctx, digest.data(), &length);
    reset();
    return digest;
}

}  // namespace tavo
