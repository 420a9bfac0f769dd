// A shared library opened at run time, its functions looked up by name.
#pragma once

#include <memory>
#include <string>

namespace identsrv {

class SharedLibrary {
  public:
    // Opens the library as the dynamic linker finds it for this program (its RPATH first).
    // Throws std::runtime_error naming the library and the reason when it cannot be opened.
    explicit SharedLibrary(const std::string& fileName);

    // Address of an exported symbol; throws std::runtime_error naming it when it is missing.
    void* Symbol(const std::string& name) const;

    const std::string& FileName() const { return fileName_; }

  private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::string fileName_;
    std::unique_ptr<void, Closer> handle_;
};

}  // namespace identsrv
