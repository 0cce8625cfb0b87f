// zorvcard keygen, sign and trust: the keys that sign cards, the signature beside a card's
// manifest, and the keys a head unit trusts. Keys are made and cards signed by the build's
// signing backend (card_signer.h); every check goes through the platform's CryptoAPI, as on the
// head unit.
#include "card_keys.h"
#include "card_signer.h"
#include "card_tool.h"

#include "engine/Manifest.h"
#include "engine/Signature.h"
#include "package/PackageNames.h"

#include "common/text_encoding.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Messages go to stderr, so stdout carries only a command's real output, such as the text of trust
// export. Returning the code lets callers refuse in one statement.
int Refuse(const char* command, const std::string& message, int code)
{
    std::fprintf(stderr, "zorvcard %s: %s\n", command, message.c_str());
    return code;
}

// The manifest with one "# signed by key" line first, in place of any it had.
std::string WithSignedByLine(const std::string& manifest, const std::string& fingerprint)
{
    // The new line goes first and the loop copies the rest without old ones, so signing a card
    // again replaces the line instead of adding a second.
    std::string out = std::string(kSignedByPrefix) + fingerprint + "\n";
    for (size_t start = 0; start < manifest.size();) {
        // The line keeps its newline, so the text is copied byte for byte. For "a\nb" the first
        // round takes "a\n" (end is 2) and the second takes "b" up to the size, 3, with no newline
        // added.
        size_t end = manifest.find('\n', start);
        end = end == std::string::npos ? manifest.size() : end + 1;
        const std::string line = manifest.substr(start, end - start);
        start = end;
        // sizeof counts the terminating null, hence the - 1. The prefix counts only at the start
        // of a line; a line shorter than the prefix compares unequal and is kept.
        if (line.compare(0, sizeof kSignedByPrefix - 1, kSignedByPrefix) != 0) out += line;
    }
    return out;
}

// "KEY.pem" -> "KEY.pub.pem"; any other name gets ".pub.pem" added.
std::string PublicKeyPath(const std::string& path)
{
    // The name must be longer than the suffix: "k.pem" becomes "k.pub.pem", but a bare ".pem"
    // becomes ".pem.pub.pem".
    const std::string suffix = ".pem";
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        return path.substr(0, path.size() - suffix.size()) + ".pub.pem";
    return path + ".pub.pem";
}

} // namespace

// A good signature and unlisted files can occur together, so the Good case reports both. The
// default covers all states in which the signature itself failed.
std::string SignatureStateLine(const SignatureCheck& check)
{
    switch (check.state) {
    case SignatureState::NotChecked:
        return "not checked (the unit trusts no key)";
    case SignatureState::Good:
        return "good (key " + check.key + ")" +
               (check.unlisted.empty() ? "" : ", and files to install that it does not list");
    default:
        return SignatureFailureText(check);
    }
}

void WriteSignatureJson(JsonWriter& json, const SignatureCheck& check)
{
    json.BeginObject();
    json.Key("state").String(SignatureStateText(check.state));
    json.Key("key").StringOrNull(check.key);
    json.End();
}

// The one place where a check becomes failures, used for the JSON and, through
// SignatureFailureTexts, for the text, so both tell the same. The unlisted files are added
// whatever the state is, even when the signature is good.
std::vector<SignatureFailure> SignatureFailures(const SignatureCheck& check)
{
    std::vector<SignatureFailure> failures;
    // NotChecked is no failure: a unit without trusted keys does not look at the signature. The
    // key is passed on only for UnknownKey and left empty otherwise, and the printers then omit
    // it.
    if (check.state != SignatureState::NotChecked && check.state != SignatureState::Good)
        failures.push_back({WideToUtf8(kCardFolder) + WideToUtf8(kSignatureName),
                            SignatureStateText(check.state),
                            check.state == SignatureState::UnknownKey ? check.key : std::string()});
    for (const std::wstring& name : check.unlisted)
        failures.push_back(
            {WideToUtf8(kCardFolder) + WideToUtf8(name), "not listed in " + WideToUtf8(kManifestName), ""});
    return failures;
}

std::vector<std::string> SignatureFailureTexts(const SignatureCheck& check)
{
    std::vector<std::string> texts;
    for (const SignatureFailure& failure : SignatureFailures(check))
        texts.push_back(failure.file + ": " + failure.problem +
                        (failure.key.empty() ? "" : " " + failure.key));
    return texts;
}

// Reads the private key and derives the public half from it, so public_ belongs to key_ and no
// second file is needed. After false the object must not be used for signing: key_ may already
// hold a key that was refused for its size.
bool SigningKey::Load(const std::string& path, std::string* error)
{
    std::string text;
    if (!ReadKeyFile(path, &text)) {
        *error = "\"" + path + "\" is not a readable file (of at most 64 KiB)";
        return false;
    }
    if (!key_.ReadPem(text)) {
        *error = "\"" + path + "\" holds no private key in PEM (zorvcard keygen makes one)";
        return false;
    }
    // Bits gives 0 when it cannot tell a size, so that case is refused here too.
    if (key_.Bits() != kSigningKeyBits) {
        *error = "\"" + path + "\" is not an RSA key of " + std::to_string(kSigningKeyBits) + " bits";
        return false;
    }
    std::string keyError;
    // Fills the fingerprint that Sign puts into the manifest and the blob it verifies with.
    if (!ReadPublicKeyDer(key_.PublicDer(), &public_, &keyError)) {
        *error = "\"" + path + "\": " + keyError;
        return false;
    }
    return true;
}

// The "signed by" line goes in before signing, so the signature covers it. The caller must
// therefore store the manifest as changed here, since the signature does not fit the text passed
// in. On false the manifest may already have changed and must not be stored.
bool SigningKey::Sign(std::string* manifest, std::string* signature, std::string* error) const
{
    *manifest = WithSignedByLine(*manifest, public_.fingerprint);
    // What is written is what a head unit will check: through CryptoAPI, as there.
    if (!key_.Sign(*manifest, signature) || signature->size() != kSignatureBytes ||
        !VerifySignature(public_.blob, *manifest, *signature)) {
        *error = "the signature could not be made";
        return false;
    }
    return true;
}

int RunKeygen(const std::vector<std::string>& args)
{
    // A name that starts with "--" is refused, so a mistyped option does not become the name of a
    // key file.
    if (args.size() != 1 || args[0].compare(0, 2, "--") == 0)
        return Refuse("keygen", "give one file for the private key: zorvcard keygen KEY.pem", kExitUsage);
    const std::string privatePath = args[0], publicPath = PublicKeyPath(privatePath);
    std::error_code ec;
    // symlink_status looks at a link itself, so a link whose target is gone still counts as
    // existing. Both names are checked before the key is made, which can take a while;
    // WriteNewKeyFile refuses an existing file again when it writes.
    for (const std::string& path : {privatePath, publicPath})
        if (std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::u8path(path), ec)))
            return Refuse("keygen",
                          "\"" + path + "\" exists; nothing was written (keys are never written over)",
                          kExitNoPackage);
    std::fprintf(stderr, "zorvcard keygen: making an RSA key of %lu bits...\n",
                 static_cast<unsigned long>(kSigningKeyBits));
    SignerKey key;
    if (!key.Generate(kSigningKeyBits)) return Refuse("keygen", "the key could not be made", kExitNoPackage);
    PublicKey pub;
    std::string error;
    const std::string privatePem = key.PrivatePem(), publicPem = key.PublicPem();
    // The private file comes last in the chain, after the public half and both texts are known to
    // be usable. So written is true exactly when this run has created that file.
    const bool written = ReadPublicKeyDer(key.PublicDer(), &pub, &error) && !privatePem.empty() &&
                         !publicPem.empty() && WriteNewKeyFile(privatePath, privatePem, true);
    if (!written || !WriteNewKeyFile(publicPath, publicPem, false)) {
        // The private file is removed only if this run made it. When written is false there is
        // nothing of ours to remove, and a file of that name could belong to someone else.
        if (written) std::filesystem::remove(std::filesystem::u8path(privatePath), ec);
        return Refuse("keygen", "the key files could not be written; nothing was kept", kExitNoPackage);
    }
    Write("private key: " + privatePath +
          " (open to you only: keep it off cards and out of version control)\n" +
          "public key:  " + publicPath + "\n" + "fingerprint: " + pub.fingerprint + "\n");
    return kExitOk;
}

int RunSign(const std::vector<std::string>& args)
{
    std::string cardDir, keyPath;
    for (size_t i = 0; i < args.size(); ++i) {
        // Takes the value along with the option: for "--key K.pem DIR" i moves from 0 to 1 here
        // and the next round sees DIR. A "--key" at the very end has no value and falls through to
        // the refusal, as does a second directory.
        if (args[i] == "--key" && i + 1 < args.size())
            keyPath = args[++i];
        else if (args[i].compare(0, 2, "--") != 0 && cardDir.empty())
            cardDir = args[i];
        else
            return Refuse("sign", "unexpected argument \"" + args[i] + "\" (see zorvcard --help)",
                          kExitUsage);
    }
    if (keyPath.empty()) return Refuse("sign", "--key KEY.pem is required (see zorvcard --help)", kExitUsage);
    SigningKey key;
    std::string error;
    // The key is loaded before the card is opened, so a bad key is refused without touching the
    // card.
    if (!key.Load(keyPath, &error)) return Refuse("sign", error, kExitUsage);
    if (cardDir.empty()) return Refuse("sign", "CARD_DIR is required (see zorvcard --help)", kExitUsage);
    // Must be open before the calls below, which name the card only by kCardFolder or by file name
    // and never see cardDir.
    ScratchDevice device;
    if (!device.Open(cardDir, {}, &error)) return Refuse("sign", error, kExitUsage);
    // Only a card that is what its manifest says is signed.
    bool found = false;
    std::vector<FileCheckResult> failures;
    std::string manifest;
    // manifest receives the text that the files were checked against, and that same text is signed
    // further down.
    CheckAgainstManifest(kCardFolder, &found, &failures, &manifest);
    if (!found)
        return Refuse("sign",
                      "the card has no " + WideToUtf8(kManifestName) + " to sign (zorvcard make writes one)",
                      kExitCheckFailed);
    if (!failures.empty()) {
        std::string list;
        // Collects all mismatches into one refusal, so the user sees them together rather than one
        // per run.
        for (const FileCheckResult& failure : failures)
            list += "\n  " + WideToUtf8(failure.name) + ": " + FileCheckName(failure.check) +
                    (failure.line ? " (line " + std::to_string(failure.line) + ")" : "");
        return Refuse("sign",
                      "the card's files do not match its " + WideToUtf8(kManifestName) +
                          "; nothing was signed:" + list,
                      kExitCheckFailed);
    }
    std::string signature;
    if (!key.Sign(&manifest, &signature, &error)) return Refuse("sign", error, kExitNoPackage);
    // The manifest is written too, not only the signature, because Sign has changed its first
    // line.
    if (!WriteCardFile(kManifestName, manifest) || !WriteCardFile(kSignatureName, signature))
        return Refuse("sign",
                      "the card's " + WideToUtf8(kManifestName) + " or " + WideToUtf8(kSignatureName) +
                          " could not be written",
                      kExitNoPackage);
    Write("signed " + WideToUtf8(kManifestName) + " by key " + key.Fingerprint() + ": " +
          WideToUtf8(kSignatureName) + " written\n");
    return kExitOk;
}

int RunTrust(const std::vector<std::string>& args)
{
    // Without arguments the action is empty and is refused below with the list of actions. The
    // loop starts at 1 to skip the action, and refuses options, as no action takes one.
    const std::string action = args.empty() ? "" : args[0];
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].compare(0, 2, "--") == 0)
            return Refuse("trust", "unexpected argument \"" + args[i] + "\" (see zorvcard --help)",
                          kExitUsage);
        operands.push_back(args[i]);
    }
    if (action == "list") {
        if (!operands.empty()) return Refuse("trust", "list takes no file (see zorvcard --help)", kExitUsage);
        const std::vector<TrustedKey> keys = ReadTrustedKeys();
        if (keys.empty()) Write("no trusted keys: the unit installs cards whether signed or not\n");
        for (const TrustedKey& key : keys) {
            // A size of 0 marks a value that does not hold a usable key. It is listed all the
            // same, so that it can be seen and removed by name.
            const DWORD bits = BlobBits(key.blob);
            Write(
                WideToUtf8(key.name) + "  " +
                (bits ? "RSA " + std::to_string(bits) + " bits" : std::string("not a key (trusts nothing)")) +
                "\n");
        }
        return kExitOk;
    }
    if (action != "add" && action != "remove" && action != "export")
        return Refuse("trust", "give add, list, remove or export (see zorvcard --help)", kExitUsage);
    if (operands.size() != 1)
        return Refuse("trust",
                      action + " takes one " + (action == "remove" ? "PUB.pem or fingerprint" : "PUB.pem") +
                          " (see zorvcard --help)",
                      kExitUsage);

    std::string name;
    PublicKey key;
    // Only remove takes a fingerprint, in lower-case hex and of the exact length; anything else,
    // upper-case digits included, is taken as the path of a key file. This way a key can be
    // removed when its file is gone.
    const bool isFingerprint = action == "remove" && operands[0].size() == kFingerprintDigits &&
                               operands[0].find_first_not_of("0123456789abcdef") == std::string::npos;
    if (isFingerprint) {
        name = operands[0];
    } else {
        std::string error;
        if (!ReadPublicKeyFile(operands[0], &key, &error))
            return Refuse("trust", "\"" + operands[0] + "\": " + error, kExitUsage);
        name = key.fingerprint;
        // Removing skips the size check, so a key of another size that got into the registry can
        // still be taken out.
        if (action != "remove" && key.bits != kSigningKeyBits)
            return Refuse("trust",
                          "\"" + operands[0] + "\" is a key of " + std::to_string(key.bits) +
                              " bits; cards are signed with keys of " + std::to_string(kSigningKeyBits),
                          kExitUsage);
    }
    // Prints the key as registry text and returns before the registry is opened, so nothing on
    // this machine changes.
    if (action == "export") {
#ifdef _WIN32
        // The text has its CR LF already: stdout must not add a CR of its own.
        std::fflush(stdout);
        // In text mode each "\n" gets a "\r", and "\r\n" would come out as "\r\r\n". The flush
        // comes first so that output already buffered leaves under the old mode.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        Write(TrustRegText(key));
        return kExitOk;
    }
    // The fingerprint is the name of the registry value, so adding a key twice overwrites one
    // value and remove needs nothing but the fingerprint.
    const std::wstring valueName = Utf8ToWide(name);
    HKEY registry = nullptr;
    DWORD disposition = 0;
    if (action == "add") {
        // Opens the registry key or creates it if it is not there, so the first trusted key needs
        // no preparation. registry stays null if this fails, hence the test before closing.
        LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTrustedKeysPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &registry, &disposition);
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(registry, valueName.c_str(), 0, REG_BINARY, key.blob.data(),
                                    static_cast<DWORD>(key.blob.size()));
        if (registry) RegCloseKey(registry);
        if (status != ERROR_SUCCESS)
            return Refuse("trust", "the registry could not be written (error " + std::to_string(status) + ")",
                          kExitNoPackage);
        Write("trusted: " + name + " (RSA " + std::to_string(key.bits) +
              " bits); the unit now installs only cards signed by a key it trusts\n");
        return kExitOk;
    }
    // Opens without creating: a removal must not leave an empty registry key behind. A failed open
    // and a failed delete end in the same refusal.
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTrustedKeysPath, 0, KEY_ALL_ACCESS, &registry);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteValueW(registry, valueName.c_str());
        RegCloseKey(registry);
    }
    if (status != ERROR_SUCCESS)
        return Refuse("trust", "the unit does not trust key " + name, kExitNoPackage);
    // The list is read again after the deletion, because removing the last key changes what the
    // unit accepts, and the user has to be told.
    Write("removed: " + name +
          (ReadTrustedKeys().empty() ? "; the unit trusts no key and installs cards whether signed or not\n"
                                     : "\n"));
    return kExitOk;
}
