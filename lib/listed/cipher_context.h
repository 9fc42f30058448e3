#pragma once
// Ownership of an OpenSSL cipher context, seen in the type.

#include <openssl/evp.h>

#include "common/owned.h"

namespace skein {

// One cipher's context, its key material cleared and freed when its owner goes.
using CipherContext = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

}  // namespace skein
