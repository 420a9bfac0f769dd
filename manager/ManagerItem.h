// The item block that GETITEM sends for an object on a manager connection: position, path,
// name, ports, identifier, phone numbers, comment and the lines of its connection state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TTreeNodeData;

// Base64 (standard alphabet, "=" padding) of a text's Windows-1251 bytes, the single-byte code
// page the manager programs read names in.
std::string ManagerBase64(std::string_view text);

// The state lines of an object by its connection image: none while the server is idle.
std::vector<std::string> ManagerStateLines(const TTreeNodeData& object);

// The whole block, one line each: "ITEM[n]", "Path=", "Name=", "IPort=", "ID=", "Phone0=",
// "Phone1=", "Comment=", then the state lines.
std::vector<std::string> ManagerItemBlock(const TTreeNodeData& object, int position);

}  // namespace identsrv
