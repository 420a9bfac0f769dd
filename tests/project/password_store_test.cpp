// Stored password forms: argon2id hashes, passwords sealed with the user's key file, plain
// passwords of older files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/SafeFile.h"
#include "project/PasswordStore.h"

namespace identsrv {
namespace {

namespace fs = std::filesystem;

// Checks one-way hashes for the admin password and reversible sealing with a key file, along with
// plain texts from older files. Each test starts with an empty folder named after the process id,
// and the key folder inside it does not exist until the first password is sealed. The key folder
// is a setting of the whole process, so switching it lets one test play two users. Damaged sealed
// texts give an empty result, while an unacceptable key file raises an exception.
class PasswordStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("identsrv-pass-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left behind, so no old key is
        // picked up.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        UseKeyFolder(dir_ / "user" / "identsrv");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Keeps the fixture's path and the store's setting in step, so KeyFile() names the file the
    // store uses.
    void UseKeyFolder(const fs::path& folder) {
        keyFolder_ = folder;
        SetPasswordKeyFolder(folder);
    }
    fs::path KeyFile() const { return keyFolder_ / "password.key"; }
    static unsigned Mode(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        // Drops the file type and keeps the permission bits: 0100600 becomes 0600.
        return info.st_mode & 07777;
    }

    fs::path dir_;
    fs::path keyFolder_;
};

TEST_F(PasswordStoreTest, AdminPasswordHashVerifiesOnlyItsPassword) {
    const std::string hash = HashAdminPassword("739251");
    EXPECT_TRUE(hash.starts_with("$argon2id$"));
    EXPECT_TRUE(IsAdminPasswordHash(hash));
    EXPECT_NE(HashAdminPassword("739251"), hash) << "salted";
    EXPECT_TRUE(VerifyAdminPassword(hash, "739251"));
    // Besides a different last digit, the list has the right password with one digit more and one
    // less, so a comparison of beginnings would fail.
    for (const char* wrong : {"739252", "", "7392511", "73925"}) {
        EXPECT_FALSE(VerifyAdminPassword(hash, wrong)) << wrong;
    }
    EXPECT_TRUE(VerifyAdminPassword(HashAdminPassword(""), ""));
    // The text has the prefix of a hash but cannot be read as one, so it matches nothing.
    EXPECT_FALSE(VerifyAdminPassword("$argon2id$damaged", "739251"));
}

TEST_F(PasswordStoreTest, PlainPasswordsOfOlderFilesAreTakenAsTheyAre) {
    struct Case {
        const char* stored;
        const char* entered;
        bool matches;
    };
    const Case cases[] = {{"739251", "739251", true},
                          {"Secret", "secret", false},
                          {"", "", true},
                          {"", "1", false},
                          {"пароль", "пароль", true}};
    for (const Case& c : cases) {
        EXPECT_FALSE(IsAdminPasswordHash(c.stored));
        // Plain texts must match exactly, including letter case.
        EXPECT_EQ(VerifyAdminPassword(c.stored, c.entered), c.matches) << c.stored;
        EXPECT_FALSE(IsProtectedPassword(c.stored));
        EXPECT_EQ(UnprotectPassword(c.stored), c.stored);
    }
    EXPECT_FALSE(fs::exists(KeyFile())) << "reading plain passwords needs no key";
}

TEST_F(PasswordStoreTest, ProtectedPasswordComesBackWithTheUsersKeyOnly) {
    EXPECT_FALSE(fs::exists(keyFolder_));
    const std::string sealed = ProtectPassword("пароль 739251");
    EXPECT_TRUE(IsProtectedPassword(sealed));
    // The digits are plain ASCII and would be found if the password were stored readably.
    EXPECT_EQ(sealed.find("739251"), std::string::npos);
    EXPECT_NE(ProtectPassword("пароль 739251"), sealed) << "a fresh nonce every time";
    EXPECT_EQ(UnprotectPassword(sealed), "пароль 739251");
    EXPECT_EQ(UnprotectPassword(ProtectPassword("")), "");
    EXPECT_EQ(Mode(KeyFile()), 0600u);
    EXPECT_EQ(Mode(keyFolder_), 0700u);
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);

    // Another user, or this file on another machine: a key folder of its own.
    UseKeyFolder(dir_ / "other");
    // A missing key gives no password instead of an error. The ProtectPassword call that follows
    // creates a different key in this folder.
    EXPECT_EQ(UnprotectPassword(sealed), std::nullopt) << "no key there";
    const std::string othersSealed = ProtectPassword("other");
    EXPECT_EQ(UnprotectPassword(sealed), std::nullopt) << "another key";
    UseKeyFolder(dir_ / "user" / "identsrv");
    EXPECT_EQ(UnprotectPassword(othersSealed), std::nullopt);
    // Back in the first folder the sealed text opens again, so using the other folder left the
    // first key unchanged.
    EXPECT_EQ(UnprotectPassword(sealed), "пароль 739251");
}

TEST_F(PasswordStoreTest, DamagedProtectedTextsReadAsUnrecoverable) {
    const std::string sealed = ProtectPassword("739251");
    std::string flipped = sealed;
    // Replaces one character with a different one: "A" becomes "B", and everything else becomes
    // "A". The length stays the same, so the content has to give the damage away.
    flipped[sealed.size() - 3] = flipped[sealed.size() - 3] == 'A' ? 'B' : 'A';
    // The other texts are cut short, bare of content, not base64, or too short: "AAAA" decodes to
    // just three bytes.
    for (const std::string& damaged :
         {flipped, sealed.substr(0, sealed.size() - 4), std::string("$sbox1$"),
          std::string("$sbox1$not base64!"), std::string("$sbox1$AAAA")}) {
        EXPECT_EQ(UnprotectPassword(damaged), std::nullopt) << damaged;
    }
}

TEST_F(PasswordStoreTest, KeyFileThatOthersCanReadOrOfWrongSizeIsRefused) {
    const std::string sealed = ProtectPassword("739251");
    chmod(KeyFile().c_str(), 0644);
    EXPECT_THROW(ProtectPassword("x"), std::runtime_error);
    // Caught by hand, not with EXPECT_THROW, because the message must also name the offending
    // mode.
    try {
        UnprotectPassword(sealed);
        ADD_FAILURE() << "a world-readable key file was used";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("0644"), std::string::npos) << e.what();
    }
    chmod(KeyFile().c_str(), 0600);
    // Restoring the mode is enough; the refusal left the key itself as it was.
    EXPECT_EQ(UnprotectPassword(sealed), "739251");

    WriteFileAtomically(KeyFile(), std::string(31, 'k'));
    // Sets the accepted mode again, so the size of 31 bytes instead of 32 is the reason for the
    // refusal.
    chmod(KeyFile().c_str(), 0600);
    EXPECT_THROW(UnprotectPassword(sealed), std::runtime_error);
    EXPECT_THROW(ProtectPassword("x"), std::runtime_error);
    EXPECT_EQ(fs::file_size(KeyFile()), 31u) << "a refused key file is never replaced";

    fs::remove(KeyFile());
    // The link points to a file that does not exist, so following it would create the key outside
    // the key folder.
    fs::create_symlink(dir_ / "elsewhere.key", KeyFile());
    EXPECT_THROW(ProtectPassword("x"), std::runtime_error) << "a link is not followed";
}

TEST_F(PasswordStoreTest, ProcessesCreatingTheKeyAtOnceShareOneKey) {
    // Threads stand in for processes: each creates the missing key file through the file
    // system, and every password sealed by one of them must open with the key that stayed.
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i) {
        // The vector has its full size before the threads start and each one writes its own
        // element, so no lock is needed. The index is captured by value because the loop goes on
        // changing it.
        threads.emplace_back([&sealed, i] { sealed[i] = ProtectPassword(std::to_string(i)); });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < sealed.size(); ++i) {
        // Fails if a thread sealed with a key that another thread's key then replaced.
        EXPECT_EQ(UnprotectPassword(sealed[i]), std::to_string(i));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFolder_), {}), 1) << "no temporary file left";
}

}  // namespace
}  // namespace identsrv
