/*
 * Turns passwords into their stored forms and back. Administrator passwords go one way, through an
 * argon2id hash that can only be checked; remembered ones are sealed with a secret key and can be
 * opened again. That key lives in a file which LoadKey opens, checks and, for sealing only,
 * creates when it is absent. A marker at the start of the stored text decides how it is treated,
 * and text without one is handled as a plain password. The key folder is shared state under a
 * mutex, and InitSodium runs before libsodium is used.
 */
#include "project/PasswordStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "project/Settings.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHashMarker = "$argon2id$";
constexpr std::string_view kProtectedMarker = "$sbox1$";
constexpr const char* kKeyFileName = "password.key";

using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct TKeyHolder {
    TKey Key{};
    ~TKeyHolder() { sodium_memzero(Key.data(), Key.size()); }
};

// Guards keyFolder, which SetPasswordKeyFolder writes and KeyFolder reads. While it is unset, the
// user's data folder is used.
std::mutex keyFolderMutex;
std::optional<fs::path> keyFolder;

void InitSodium() {
    // The static makes the call happen once, even with several threads arriving together. A
    // failure is remembered, so later calls throw too; sodium_init returns 1 when already
    // initialised, hence the test for a negative result.
    static const int result = sodium_init();
    if (result < 0) throw std::runtime_error("Библиотека libsodium не запустилась");
}

fs::path KeyFolder() {
    const std::lock_guard lock(keyFolderMutex);
    return keyFolder ? *keyFolder : UserDataFolder();
}

[[noreturn]] void KeyFileError(const fs::path& file, const std::string& what) {
    throw std::runtime_error("Файл ключа паролей " + file.string() + ": " + what);
}

// Owns the descriptor and closes it on every way out, exceptions included. Copying is disabled
// because two owners would close the same number twice.
class TFileDescriptor {
  public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Reads the key from an open key file; refuses a file that others may read or change, or that
// does not hold exactly one key.
void ReadKey(const TFileDescriptor& fd, const fs::path& file, TKey& key) {
    // The checks use the open descriptor and not the path, so they describe the very file that is
    // read below, even if the name is replaced meanwhile.
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) KeyFileError(file, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) KeyFileError(file, "это не обычный файл");
    if (info.st_uid != geteuid()) KeyFileError(file, "принадлежит другому пользователю");
    // The mask covers all group and other bits: 0640 leaves 040 and is refused, while 0600 and
    // 0400 leave 0 and pass.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        KeyFileError(file, std::string("доступен другим пользователям (права ") + mode +
                               "), нужны права 0600");
    }
    if (info.st_size != static_cast<off_t>(key.size())) {
        KeyFileError(file, "неверный размер " + std::to_string(info.st_size) + " байт, нужно " +
                               std::to_string(key.size()));
    }
    size_t done = 0;
    // read may deliver fewer bytes than asked or be interrupted by a signal. A result of 0 here
    // means that the file shrank after its size was checked.
    while (done < key.size()) {
        const ssize_t n = read(fd.Get(), key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) KeyFileError(file, n < 0 ? std::strerror(errno) : "файл укорочен");
        done += static_cast<size_t>(n);
    }
}

// Opens the key file; nullopt when there is none.
std::optional<int> OpenKeyFile(const fs::path& file) {
    // With O_NOFOLLOW a symbolic link in place of the file fails with an error other than ENOENT,
    // so it is reported and not mistaken for a missing key.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == ENOENT) return std::nullopt;
    KeyFileError(file, std::strerror(errno));
}

// Writes a new key to a temporary file and links it in place: a concurrent reader sees either
// no key file or a whole one, and of two processes creating it at once the first one wins.
void CreateKeyFile(const fs::path& folder, const fs::path& file) {
    TKeyHolder fresh;
    crypto_secretbox_keygen(fresh.Key.data());
    // The temporary file is made in the same folder because a hard link cannot cross file systems.
    std::string temp = (folder / ".password.key.XXXXXX").string();
    const int raw = mkstemp(temp.data());  // mode 0600
    if (raw < 0) KeyFileError(file, std::strerror(errno));
    const TFileDescriptor fd(raw);
    // The key is flushed to disk before it gets its final name.
    const bool written = write(fd.Get(), fresh.Key.data(), fresh.Key.size()) ==
                             static_cast<ssize_t>(fresh.Key.size()) &&
                         fsync(fd.Get()) == 0;
    const int error = errno;
    // link fails when the name exists, whereas rename would replace a key that may already have
    // sealed passwords.
    const bool linked = written && link(temp.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    unlink(temp.c_str());
    if (!written) KeyFileError(file, std::strerror(error));
    // EEXIST is no error: another process has put its key in place, and LoadKey then reads that
    // one.
    if (!linked && linkError != EEXIST) KeyFileError(file, std::strerror(linkError));
}

// The user's key in folder; created on first use when create is true, otherwise false without a
// file.
bool LoadKey(const fs::path& folder, bool create, TKey& key) {
    const fs::path file = folder / kKeyFileName;
    std::optional<int> fd = OpenKeyFile(file);
    if (!fd) {
        if (!create) return false;
        CreateUserFolder(folder);
        CreateKeyFile(folder, file);
        // The key is read back from the file instead of being taken from CreateKeyFile, so
        // processes that start together end up with the same key.
        fd = OpenKeyFile(file);
        if (!fd) KeyFileError(file, std::strerror(ENOENT));
    }
    ReadKey(TFileDescriptor(*fd), file, key);
    return true;
}

}  // namespace

std::string HashAdminPassword(std::string_view plain) {
    InitSodium();
    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (crypto_pwhash_str(hash.data(), plain.data(), plain.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("Не хватает памяти для хеша пароля");
    }
    // The result is zero-terminated text holding the salt and cost parameters along with the hash.
    // The salt is random, so hashing the same password twice gives different texts.
    return hash.data();
}

bool IsAdminPasswordHash(std::string_view stored) {
    return stored.starts_with(kHashMarker);
}

bool VerifyAdminPassword(std::string_view stored, std::string_view plain) {
    if (!IsAdminPasswordHash(stored)) {
        // sodium_memcmp needs equal lengths, hence the size test first. Its running time does not
        // depend on where the bytes differ.
        return stored.size() == plain.size() &&
               (plain.empty() || sodium_memcmp(stored.data(), plain.data(), plain.size()) == 0);
    }
    InitSodium();
    // libsodium expects a zero-terminated hash, which a string_view does not promise.
    const std::string hash(stored);
    return crypto_pwhash_str_verify(hash.c_str(), plain.data(), plain.size()) == 0;
}

std::string ProtectPassword(std::string_view plain) {
    return ProtectPassword(plain, KeyFolder());
}

// The parameter hides the shared variable of the same name, so no lock is needed here.
std::string ProtectPassword(std::string_view plain, const fs::path& keyFolder) {
    InitSodium();
    TKeyHolder key;
    LoadKey(keyFolder, true, key.Key);
    // The layout is nonce, authentication tag, ciphertext. For "abc" that is 24 + 16 + 3 = 43
    // bytes, or 60 Base64 characters after the marker.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                       '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    // A nonce must not be used twice with one key, so each call draws a new one and stores it in
    // front.
    randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), bytes,
                          key.Key.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating zero, which is dropped here.
    text.resize(std::strlen(text.c_str()));
    return std::string(kProtectedMarker) + text;
}

bool IsProtectedPassword(std::string_view stored) {
    return stored.starts_with(kProtectedMarker);
}

std::optional<std::string> UnprotectPassword(std::string_view stored) {
    return UnprotectPassword(stored, KeyFolder());
}

std::optional<std::string> UnprotectPassword(std::string_view stored, const fs::path& keyFolder) {
    if (!IsProtectedPassword(stored)) return std::string(stored);
    InitSodium();
    const std::string_view text = stored.substr(kProtectedMarker.size());
    std::string sealed(text.size(), '\0');
    size_t length = 0;
    // With no ignored characters and no end pointer, any foreign character in the text makes
    // decoding fail. The length test keeps the subtraction below from wrapping; exactly 40 bytes
    // is an empty password.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(),
                          text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    TKeyHolder key;
    // No key is created here, since a new one could not open a text sealed earlier.
    if (!LoadKey(keyFolder, false, key.Key)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified before anything is decrypted, so a wrong key or a changed byte gives
    // nullopt and not garbled text.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), bytes + crypto_secretbox_NONCEBYTES,
            length - crypto_secretbox_NONCEBYTES, bytes, key.Key.data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

void SetPasswordKeyFolder(const fs::path& folder) {
    const std::lock_guard lock(keyFolderMutex);
    keyFolder = folder;
}

}  // namespace identsrv
