// The private half of a key that signs cards, held by the build's crypto backend: libcrypto on
// the host build (card_signer_libcrypto.cpp), the platform's CryptoAPI on the Windows build
// (card_signer_cryptoapi.cpp). The files are openssl's: PEM of PKCS #8 or PKCS #1 private keys,
// of SubjectPublicKeyInfo public keys.
#pragma once

#include <string>

class SignerKey {
  public:
    SignerKey() = default;
    ~SignerKey();
    SignerKey(const SignerKey&) = delete;
    SignerKey& operator=(const SignerKey&) = delete;
    // A new RSA key of `bits` bits, in place of any held.
    bool Generate(unsigned bits);
    // A private key in PEM ("BEGIN PRIVATE KEY" or "BEGIN RSA PRIVATE KEY"), in place of any held.
    bool ReadPem(const std::string& text);
    // The RSA key's size; 0 when no RSA key is held.
    unsigned Bits() const;
    // The public half in DER (SubjectPublicKeyInfo); empty on failure.
    std::string PublicDer() const;
    // The key in PEM as openssl writes it: "BEGIN PRIVATE KEY", "BEGIN PUBLIC KEY"; empty on failure.
    std::string PrivatePem() const;
    std::string PublicPem() const;
    // PKCS #1 v1.5 with SHA-256 over `data`, in standard (big-endian) byte order.
    bool Sign(const std::string& data, std::string* signature) const;

  private:
    struct State;
    // Takes `state` in place of the one held.
    void Hold(State* state);
    State* state_ = nullptr;
};

// Creates `path` holding `text`, never over an existing file (false then, and when it cannot be
// written whole: nothing is left). A private file is open to its owner only.
bool WriteNewKeyFile(const std::string& path, const std::string& text, bool isPrivate);
