// The administrator level as the console's commands check it: the refusal a command answers when
// the operator does not have the level, in one call for every command that needs it.
#pragma once

#include <optional>

#include "console/model/AccessRefusal.h"

namespace identsrv {

class TCSRProjectFile;
struct TCommandReply;

// The error reply "В доступе отказано..." without the administrator level; nothing with it.
// A command starts with: if (auto refused = AdminRefusal(project)) return *refused;
std::optional<TCommandReply> AdminRefusal(const TCSRProjectFile& project);

}  // namespace identsrv
