#pragma once
// Ownership of an OpenSSL cipher context, seen in the type.

#include <openssl/evp.h>

#include <memory>

namespace skein {

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One cipher's context, its key material cleared and freed when its owner goes.
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}  // namespace skein
