// Files written so that a crash, a kill or a full disk never leaves a half-written file: the
// bytes go to a new hidden temporary file in the same folder, locked by its writer, are flushed
// to disk and the temporary file is renamed over the target.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace identsrv {

// Who may read a file written anew.
enum class TFileAccess {
    Kept,       // the permissions of the file it replaces; a new one gets 0666 less the umask
    OwnerOnly,  // 0600 whatever the old file had: the file holds secrets
};

// Replaces the file's contents with bytes, atomically. Throws std::runtime_error naming the file
// and the reason on failure; the old file is then untouched and no temporary file is left.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         TFileAccess access = TFileAccess::Kept);

// Removes the temporary files that writes of file cut short by a crash or a kill left beside it:
// regular files named as WriteFileAtomically names them (".", the file name, "." and six letters
// or digits) whose lock no writer holds, nothing else; a write that another process is making
// right now goes on undisturbed. Failures are ignored.
void RemoveStaleTemporaryFiles(const std::filesystem::path& file);

// The whole contents of a file; throws std::runtime_error naming the file when it cannot be read
// or holds more than limit bytes.
std::string ReadWholeFile(const std::filesystem::path& file,
                          size_t limit = std::numeric_limits<size_t>::max());

}  // namespace identsrv
