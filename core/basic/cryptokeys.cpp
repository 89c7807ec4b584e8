// The key store and RSA-OAEP encryption through libcrypto.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "basic.h"
#include "cryptokeys.h"
#include "database.h"
#include "system.h"

namespace {

// Encrypts short data with an RSA public key, decrypts it with the matching private key, and
// creates key pairs, all kept as PEM files. A key name is checked and turned into a path, the file
// is read for each call, and an OpenSSL context with fixed OAEP settings does the work. No key is
// cached, so a replaced file takes effect at the next call. The public functions catch all
// exceptions, because one leaving a noexcept function would end the process.
constexpr int kKeyBits = 3072;
// A 3072-bit key with SHA-256 OAEP holds 384 - 2 * 32 - 2 = 318 bytes, so this limit fits the
// generated keys. A smaller installed key can still refuse a shorter text, which comes back as
// error 3.
constexpr std::size_t kMaxPlain = 256;

// The name becomes part of a path: without slashes and without a leading dot it cannot leave the
// store directory.
bool plainName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.size() > 100) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// New key pairs go into the user's own store: a shared installation is no place for a private key. Keys are
// read from there first, then from the installation's store (where an administrator puts the server's).
std::string storeDirectory() {
    return std::string(DBgetUserPath(2)) + "keys";
}

std::string installedStore() {
    return std::string(SYSdataDirectory()) + "/parameter/keys";
}

// A null or empty name stands for "default". A refused name gives an empty path, which callers
// must treat as no key.
std::string keyFileIn(const std::string& store, const char* keyName, bool privateKey) {
    std::string name = keyName && *keyName ? keyName : "default";
    if (!plainName(name)) return "";
    return store + "/" + name + (privateKey ? ".pem" : ".pub.pem");
}

// When the file is in neither store the user's path is returned, and the missing key shows up when
// readKey cannot open it.
std::string keyFile(const char* keyName, bool privateKey) {
    std::string own = keyFileIn(storeDirectory(), keyName, privateKey);
    if (own.empty() || access(own.c_str(), F_OK) == 0) return own;
    std::string installed = keyFileIn(installedStore(), keyName, privateKey);
    return access(installed.c_str(), F_OK) == 0 ? installed : own;
}

// Lets unique_ptr release the OpenSSL object on each early return and when an exception passes.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

Pkey readKey(const std::string& path, bool privateKey) {
    if (path.empty()) return nullptr;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    EVP_PKEY* k = privateKey ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                             : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return Pkey(k);
}

// Must follow the encrypt or decrypt init, since the context takes these settings only for a
// started operation. Both directions share it because a different padding or digest on one side
// makes decryption fail.
bool oaep(EVP_PKEY_CTX* c) {
    return EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(c, EVP_sha256()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(c, EVP_sha256()) > 0;
}

// Writes a new file of that mode; an existing one is not touched.
bool writeNew(const std::string& path, mode_t mode, bool privateKey, EVP_PKEY* key) {
    // The mode is given at creation, so a private key file does not exist with wider rights even
    // for a moment.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return false;
    }
    bool ok = privateKey ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                         : PEM_write_PUBKEY(f, key) == 1;
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    // Closing comes first in the expression so that it also happens after a write error.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace

// Answers 0, 1 when the public key cannot be read, 2 when the data is too long, 3 for anything
// else. `outLength` gives the room on entry, which must hold a full key-sized block: 384 bytes for
// a 3072-bit key, however short the data.
int SYScryptEncrypt(const void* data, std::size_t length, unsigned char* out, std::size_t* outLength,
                    const char* keyName, int flags) noexcept {
    (void)flags;
    if (!out || !outLength || (!data && length)) return 3;
    if (length > kMaxPlain) return 2;
    try {
        Pkey key = readKey(keyFile(keyName, false), false);
        if (!key) return 1;
        Ctx c(EVP_PKEY_CTX_new(key.get(), nullptr));
        if (!c || EVP_PKEY_encrypt_init(c.get()) <= 0 || !oaep(c.get())) return 3;
        std::size_t room = *outLength;
        static const unsigned char kEmpty[1] = {0};
        if (EVP_PKEY_encrypt(c.get(), out, &room, length ? static_cast<const unsigned char*>(data) : kEmpty,
                             length) <= 0)
            return 3;
        *outLength = room;
        return 0;
    } catch (...) {
        return 3;
    }
}

// Answers 1 for every failure, so the caller cannot tell a missing key from undecryptable data or
// too small a buffer. `outLength` changes only on success.
int SYScryptDecrypt(const void* data, std::size_t length, unsigned char* out, std::size_t* outLength,
                    const char* keyName, int flags) noexcept {
    (void)flags;
    if (!data || !out || !outLength || length == 0) return 1;
    try {
        Pkey key = readKey(keyFile(keyName, true), true);
        if (!key) return 1;
        Ctx c(EVP_PKEY_CTX_new(key.get(), nullptr));
        if (!c || EVP_PKEY_decrypt_init(c.get()) <= 0 || !oaep(c.get())) return 1;
        // The plain text of an OAEP block may need more room than it has: decrypt into a block of the key's size.
        std::size_t room = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
        std::unique_ptr<unsigned char[]> plain(new unsigned char[room]);
        if (EVP_PKEY_decrypt(c.get(), plain.get(), &room, static_cast<const unsigned char*>(data), length) <= 0)
            return 1;
        if (room > *outLength) return 1;
        std::copy(plain.get(), plain.get() + room, out);
        // A plain memset before the release could be optimised away; this call is not.
        OPENSSL_cleanse(plain.get(), room);
        *outLength = room;
        return 0;
    } catch (...) {
        return 1;
    }
}

// Answers 0, 1 for a refused name, 2 when either half already exists, 3 when writing fails and 4
// when generation fails. Only the user's store is checked, so a new pair takes precedence over an
// installed one of the same name.
int SYScryptGenerateKeypair(const char* keyName) noexcept {
    try {
        std::string store = storeDirectory();
        std::string priv = keyFileIn(store, keyName, true), pub = keyFileIn(store, keyName, false);
        if (priv.empty()) return 1;
        std::error_code ec;
        // An error is not examined here; without a directory the first writeNew fails and gives 3.
        std::filesystem::create_directories(store, ec);
        chmod(store.c_str(), 0700);
        if (std::filesystem::exists(priv, ec) || std::filesystem::exists(pub, ec)) return 2;
        Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kKeyBits)));
        if (!key) return 4;
        if (!writeNew(priv, 0600, true, key.get())) return 3;
        if (!writeNew(pub, 0644, false, key.get())) {
            // A private key left alone would make each later attempt under this name answer 2.
            std::filesystem::remove(priv, ec);
            return 3;
        }
        return 0;
    } catch (...) {
        return 3;
    }
}
