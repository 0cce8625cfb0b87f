// The signing backend of the host build: libcrypto, as the platform layer's hashes.
#include "card_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

// Holds one libcrypto key for SignerKey and writes new key files. A key enters through Generate or
// ReadPem, which wrap it in a State and pass that to Hold, where the old key is freed and the new
// one taken. The const methods then read the held key for its size, its DER or PEM form or a
// SHA-256 signature; with no key held they return 0, empty text or false.
struct SignerKey::State {
    EVP_PKEY* key = nullptr;
};

namespace {

// What `write` puts in a memory BIO; empty on failure.
template <typename Write> std::string BioText(Write write)
{
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    char* data = nullptr;
    if (bio && write(bio)) {
        // The pointer set here leads into the BIO's own memory, so the text must be copied before
        // BIO_free.
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0) text.assign(data, static_cast<size_t>(length));
    }
    BIO_free(bio);
    return text;
}

} // namespace

// Takes ownership of `state`; null just drops the current key. Generate and ReadPem call it only
// once the new key exists, so when they fail the earlier key stays in place.
void SignerKey::Hold(State* state)
{
    if (state_) EVP_PKEY_free(state_->key);
    delete state_;
    state_ = state;
}

SignerKey::~SignerKey()
{
    Hold(nullptr);
}

bool SignerKey::Generate(unsigned bits)
{
    EVP_PKEY* key = EVP_RSA_gen(bits);
    if (!key) return false;
    Hold(new State{key});
    return true;
}

bool SignerKey::ReadPem(const std::string& text)
{
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) return false;
    Hold(new State{key});
    return true;
}

unsigned SignerKey::Bits() const
{
    if (!state_ || EVP_PKEY_get_base_id(state_->key) != EVP_PKEY_RSA) return 0;
    return static_cast<unsigned>(EVP_PKEY_get_bits(state_->key));
}

std::string SignerKey::PublicDer() const
{
    unsigned char* der = nullptr;
    const int length = state_ ? i2d_PUBKEY(state_->key, &der) : 0;
    if (length <= 0) return std::string();
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

std::string SignerKey::PrivatePem() const
{
    if (!state_) return std::string();
    return BioText([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, state_->key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
}

std::string SignerKey::PublicPem() const
{
    if (!state_) return std::string();
    return BioText([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, state_->key) == 1; });
}

bool SignerKey::Sign(const std::string& data, std::string* signature) const
{
    if (!state_) return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The largest size a signature can have, 384 bytes for a 3072-bit RSA key. EVP_DigestSign
    // reads it as the room available and sets it to the bytes written.
    size_t length = static_cast<size_t>(EVP_PKEY_get_size(state_->key));
    signature->assign(length, '\0');
    const bool ok = context &&
                    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, state_->key) == 1 &&
                    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(&(*signature)[0]), &length,
                                   reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    signature->resize(ok ? length : 0);
    return ok;
}

bool WriteNewKeyFile(const std::string& path, const std::string& text, bool isPrivate)
{
    // O_EXCL makes open fail when the path exists, so no earlier key is overwritten and the unlink
    // below is for a file this call created.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, isPrivate ? 0600 : 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is closed even when a write or
    // fsync failed.
    if (close(fd) != 0 || !ok) {
        unlink(path.c_str());
        return false;
    }
    return true;
}
