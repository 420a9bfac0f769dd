// Files written so that a crash, a kill or a full disk never leaves a half-written file: the
// bytes go to a new temporary file in the same folder, are flushed to disk and the temporary file
// is renamed over the target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace identsrv {

// Replaces the file's contents with bytes, atomically. Throws std::runtime_error naming the file
// and the reason on failure; the old file is then untouched and no temporary file is left.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The whole contents of a file; throws std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);

}  // namespace identsrv
