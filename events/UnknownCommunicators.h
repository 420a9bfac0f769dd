// Callers the registry does not know: a temporary object with a free port of the pool for
// unknown connections, in the group for unknown connections, linked to the caller, asked for its
// phone numbers; none when every port of the pool is taken. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TCSRProjectFile;
class TContextInfo;
class TServerController;
class TTreeNodeData;

inline constexpr const char* kUnknownObjectName = "Неизвестный объект №%0.3d";

class TUnknownCommunicators {
  public:
    TUnknownCommunicators(TServerController& controller, const TCSRProjectFile& project);

    // Links a network connection to the object of its identifier, or to a new unknown object;
    // refuses the connection when there is neither. The object linked, or none.
    std::shared_ptr<TTreeNodeData> LinkUnknown(const std::shared_ptr<TContextInfo>& context,
                                               std::string_view identifier);
    // A new unknown object on a free port of the pool; none when every port is taken.
    std::shared_ptr<TTreeNodeData> CreateUnknownObject(std::string_view identifier,
                                                       std::string_view nameSuffix);

    // The query of a new unknown communicator's phone numbers, opened with its password.
    static std::vector<std::string> PhoneQueryItems(std::string_view passwordBytes);

    // Unknown objects made since the program started.
    int UnknownObjectIndex() const { return FUnknownObjectIndex; }

  private:
    TServerController& FController;
    const TCSRProjectFile& FProject;
    int FUnknownObjectIndex = 0;
};

}  // namespace identsrv
