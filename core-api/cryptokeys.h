// Encryption with the key pairs of the core's key store. Not part of core.h.
// The store is the folder "keys" of the installation's parameter directory (<data>/parameter/keys/): a pair
// named N is "N.pem" (the private key, mode 0600) and "N.pub.pem"; no name is the pair "default".
#pragma once

#include "core.h"

// Encrypts at most 256 bytes with the public key (RSA-OAEP, SHA-256, 3072-bit keys). `*outLength` is the room
// in (384 suffice) and the length out. Answers 0, 1 for no key, 2 for too long, 3 when it fails.
TERVALO_CORE int SYScryptEncrypt(const void* data, std::size_t length, unsigned char* out, std::size_t* outLength,
                                 const char* keyName = nullptr, int flags = 0) noexcept;
// The inverse, with the private key (`*outLength` room 256). Answers 0, or 1 on failure.
TERVALO_CORE int SYScryptDecrypt(const void* data, std::size_t length, unsigned char* out, std::size_t* outLength,
                                 const char* keyName = nullptr, int flags = 0) noexcept;
// Makes a key pair and stores it. Answers 0; 1 for a name that is no plain file name (letters, digits, "_",
// "-", "." and not beginning with "."), 2 when the pair exists already (it is kept: what was encrypted with it
// stays readable), 3 when the folder or the files cannot be written, 4 when the key cannot be made.
TERVALO_CORE int SYScryptGenerateKeypair(const char* keyName = nullptr) noexcept;
