// Group configuration: one set of changes for the selected objects of the object table (names
// from a template with running numbers, queries of phone numbers, model and version, base
// station and meter data, the meters' clock). The settings stay from one use to the next; the
// comment settings are read again when the replies arrive.
#pragma once

#include <string>
#include <vector>

#include "console/model/forms/GroupObjConfigForm.h"

namespace identsrv {

class TCSRProjectFile;
class TObjectTable;
class TUserDataMessenger;

class TGroupObjConfig : public TGroupObjConfigForm {
  public:
    // The query items for an object with the given password bytes; empty when nothing is asked.
    std::vector<std::string> QueryItems(const std::string& passwordBytes) const;

    // Applies the settings to every selected object row of table, in table order.
    void Apply(const TObjectTable& table, TUserDataMessenger& messenger,
               TCSRProjectFile& project) const;
};

}  // namespace identsrv
