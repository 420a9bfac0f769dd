#include "console/model/AccessCheck.h"

#include "console/model/ConsoleCommands.h"
#include "project/ProjectFile.h"

namespace identsrv {

std::optional<TCommandReply> AdminRefusal(const TCSRProjectFile& project) {
    if (project.AdminLevel()) return std::nullopt;
    return TCommandReply{TCommandReply::TKind::Error, kAccessRefusal};
}

}  // namespace identsrv
