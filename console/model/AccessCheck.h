// The administrator level as the console's commands check it: the refusal a command answers when
// the operator does not have the level, in one call for every command that needs it.
#pragma once

#include <optional>

namespace identsrv {

class TCSRProjectFile;
struct TCommandReply;

inline constexpr const char* kAccessDenied = "В доступе отказано. У Вас нет прав администратора";

// The error reply "В доступе отказано..." without the administrator level; nothing with it.
// A command starts with: if (auto refused = AdminRefusal(project)) return *refused;
std::optional<TCommandReply> AdminRefusal(const TCSRProjectFile& project);

}  // namespace identsrv
