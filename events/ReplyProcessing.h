// What the replies to queries and CSD tests do: phone numbers into the phone book, the model,
// version, base station and meter data into the comment; a CSD test's verdict; a request that
// was not answered ends the object's external connection. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace identsrv {

class TGroupObjConfig;
class TIOStream;
class TTreeNodeData;
class TUserDataUnit;

class TReplyProcessing {
  public:
    // config: the comment settings of group configuration, read as each reply arrives.
    explicit TReplyProcessing(const TGroupObjConfig& config);

    // A finished request on an object's stream.
    void Finished(const TUserDataUnit& unit, const std::shared_ptr<TTreeNodeData>& object,
                  TIOStream& stream);

    // The information and meter texts of a decoded query reply, with the phone numbers written
    // into the object.
    void ApplyQueryReply(TTreeNodeData& object, std::string_view received, std::string& info,
                         std::string& meter) const;
    // The comment after a query reply.
    std::string NewComment(const std::string& oldComment, const std::string& info,
                           const std::string& meter) const;

  private:
    void QueryFinished(const TUserDataUnit& unit, TTreeNodeData& object) const;
    void CSDTestFinished(const TUserDataUnit& unit, const std::shared_ptr<TTreeNodeData>& object,
                         TIOStream& stream) const;

    const TGroupObjConfig& FConfig;
};

}  // namespace identsrv
