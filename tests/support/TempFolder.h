// A fresh, empty folder for one test, removed with everything in it afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace identsrv::test {

class TempFolder {
  public:
    explicit TempFolder(const std::string& purpose = "test") {
        static int counter = 0;
        // The process id separates concurrent test processes and the counter separates folders
        // within one, as in identsrv-test-4711-1, then identsrv-test-4711-2.
        path_ = std::filesystem::temp_directory_path() /
                ("identsrv-" + purpose + "-" + std::to_string(getpid()) + "-" +
                 std::to_string(++counter));
        // An earlier process with the same id may have left this folder behind.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would terminate the test program.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder still in use by the other object.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace identsrv::test
