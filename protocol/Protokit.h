// The functions of libprotokit.so that the program uses, bound by name once at start-up.
#pragma once

#include <string>
#include <vector>

#include "protokit/protokit.h"

namespace identsrv {

struct TProtokitFunctions {
    decltype(&::CalcCheckSum) CalcCheckSum = nullptr;
    decltype(&::BytesInCheckSum) BytesInCheckSum = nullptr;
    decltype(&::CalcAndCheckSum) CalcAndCheckSum = nullptr;
    decltype(&::TypeCheckSumFind) TypeCheckSumFind = nullptr;
    decltype(&::GetProtocolMessage) GetProtocolMessage = nullptr;
};

// Loads the library and binds the five functions; throws std::runtime_error naming the library
// or the function that is missing. Binding again replaces the earlier binding.
void BindProtokit(const std::string& fileName = "libprotokit.so");

// The bound functions; throws std::logic_error when nothing is bound yet.
const TProtokitFunctions& Protokit();

// The names of the bound functions, in binding order.
const std::vector<std::string>& ProtokitFunctionNames();

// The text of a protocol result code as UTF-8; empty when the library has none.
std::string ProtocolMessage(int code);

}  // namespace identsrv
