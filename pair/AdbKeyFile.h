#pragma once

// The installer's own adb key: an RSA-2048 private key in a PEM file that the installer alone
// uses (never the $HOME/.android/adbkey of the carried adb or of another program), created on
// first use. A unit that pairs with it keeps its public half in adb's public-key format, and
// accepts later TLS connections whose client certificate carries that key.
//
// Linked against Android's BoringSSL only.

#include <openssl/evp.h>

#include <string>

namespace pelmar::pair {

struct AdbKey
{
    bssl::UniquePtr<EVP_PKEY> key;
    // adb's public-key line: base64 of the 524-byte key blob (android_pubkey_encode's layout),
    // a space, and a name ("pelmar@HOST"); the line a unit lists among its paired devices.
    std::string publicKeyLine;
    // A self-signed X.509 certificate over the key, PEM: the client certificate of the TLS
    // connections to the unit.
    std::string certificatePem;
};

// Reads the key at path, or makes one there (and PATH.pub beside it with the public-key line)
// when no file is there. Empty key, and error set, on failure.
AdbKey loadOrCreateAdbKey(const std::string &path, std::string &error);

// The base64 of adb's 524-byte public-key blob for an RSA-2048 key (empty when the key is not
// a 2048-bit RSA key): modulus size in words, n0inv = -1/n mod 2^32, the modulus, R^2 mod n
// (R = 2^2048), the exponent; all little-endian.
std::string adbPublicKeyBase64(const EVP_PKEY *key);

}  // namespace pelmar::pair
