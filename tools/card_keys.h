// Public keys as the card tools take them: a PEM "PUBLIC KEY" (an RSA SubjectPublicKeyInfo in
// DER, as `openssl pkey -pubout` writes it) read into the PUBLICKEYBLOB that CryptoAPI imports,
// with the key's fingerprint; and the .reg text that makes a head unit trust it.
#pragma once

#include "zplatform.h"

#include <string>
#include <vector>

struct PublicKey {
    std::string der;         // SubjectPublicKeyInfo
    std::vector<BYTE> blob;  // PUBLICKEYBLOB: BLOBHEADER, RSAPUBKEY, the modulus little-endian
    DWORD bits = 0;          // of the modulus
    std::string fingerprint; // first 16 hex digits of the SHA-256 of `der`
};

// Reads the DER of an RSA SubjectPublicKeyInfo; strict DER, nothing after it. False with the
// reason in `error`.
bool ReadPublicKeyDer(const std::string& der, PublicKey* key, std::string* error);
// Reads the text of a PEM file holding one "PUBLIC KEY"; false with the reason in `error`.
bool ReadPublicKeyPem(const std::string& text, PublicKey* key, std::string* error);
// A key file of the machine the tool runs on: a regular file of at most 64 KiB.
bool ReadKeyFile(const std::string& path, std::string* text);
// ReadKeyFile, then ReadPublicKeyPem.
bool ReadPublicKeyFile(const std::string& path, PublicKey* key, std::string* error);

// The lower-case hex of the first 8 bytes of the SHA-256 of `bytes`, through CryptoAPI; empty
// when the hash cannot be made.
std::string Fingerprint(const std::string& bytes);
// The modulus' bit length a PUBLICKEYBLOB states, 0 when it is none.
DWORD BlobBits(const std::vector<BYTE>& blob);

// regedit's text that provisions the key on a head unit (version 5, CR LF line ends).
std::string TrustRegText(const PublicKey& key);
