// The stored forms of the administrator passwords: a project's administrator password as a salted
// one-way hash (argon2id); its remembered password, and the default one of the settings file,
// protected with a key that only the user can read. Plain passwords found in older files are
// recognised by the missing marker.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace identsrv {

// The argon2id hash in its standard text form; it starts with "$argon2id$". Takes a moment and
// some 64 MiB of memory on purpose; throws std::runtime_error when the memory is not there.
std::string HashAdminPassword(std::string_view plain);
bool IsAdminPasswordHash(std::string_view stored);
// Whether plain matches a stored hash; a stored text without the marker is a plain password and
// is compared as such.
bool VerifyAdminPassword(std::string_view stored, std::string_view plain);

// The remembered password sealed with the user's key: the marker "$sbox1$" followed by the
// Base64 text of nonce and ciphertext. The key file is created on first use. Throws
// std::runtime_error naming the key file when it cannot be created or is refused (others may
// read it, wrong owner or size).
std::string ProtectPassword(std::string_view plain);
// The same with the key file in keyFolder.
std::string ProtectPassword(std::string_view plain, const std::filesystem::path& keyFolder);
bool IsProtectedPassword(std::string_view stored);
// The plain password of a protected form; nullopt when it cannot be recovered (another user or
// machine, damaged text, no key file). A text without the marker is a plain password and comes
// back as is. Throws std::runtime_error, as ProtectPassword does, for a key file it refuses.
std::optional<std::string> UnprotectPassword(std::string_view stored);
// The same with the key file in keyFolder.
std::optional<std::string> UnprotectPassword(std::string_view stored,
                                             const std::filesystem::path& keyFolder);

// The folder that holds the user's key file "password.key" (mode 0600); the user's data folder
// by default.
void SetPasswordKeyFolder(const std::filesystem::path& folder);

}  // namespace identsrv
