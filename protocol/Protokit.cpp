/*
 * Resolves five functions of a shared library by name and keeps their pointers, together with the
 * library that holds them, in one process-wide binding. BindProtokit has to succeed before
 * Protokit is used. ProtocolMessage goes through that same binding and turns the library's UTF-16
 * text into UTF-8.
 */
#include "protocol/Protokit.h"

#include <memory>
#include <stdexcept>
#include <type_traits>

#include "platform/Encoding.h"
#include "platform/SharedLibrary.h"

namespace identsrv {

namespace {

struct Binding {
    std::unique_ptr<SharedLibrary> library;
    TProtokitFunctions functions;
};

Binding& TheBinding() {
    static Binding binding;
    return binding;
}

}  // namespace

const std::vector<std::string>& ProtokitFunctionNames() {
    static const std::vector<std::string> names = {"CalcCheckSum", "BytesInCheckSum",
                                                   "CalcAndCheckSum", "TypeCheckSumFind",
                                                   "GetProtocolMessage"};
    return names;
}

void BindProtokit(const std::string& fileName) {
    auto library = std::make_unique<SharedLibrary>(fileName);
    TProtokitFunctions f;
    const auto bind = [&library](auto& slot, const std::string& name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library->Symbol(name));
    };
    const auto& names = ProtokitFunctionNames();
    // The indexes depend on the order of ProtokitFunctionNames. After a reordering there, the cast
    // would silently give a slot a function of another signature.
    bind(f.CalcCheckSum, names[0]);
    bind(f.BytesInCheckSum, names[1]);
    bind(f.CalcAndCheckSum, names[2]);
    bind(f.TypeCheckSumFind, names[3]);
    bind(f.GetProtocolMessage, names[4]);
    Binding& binding = TheBinding();
    // Reached only when all five symbols were found, so a throw above leaves the earlier binding
    // intact.
    binding.functions = f;
    binding.library = std::move(library);
}

const TProtokitFunctions& Protokit() {
    const Binding& binding = TheBinding();
    if (!binding.library) throw std::logic_error("libprotokit.so is not bound");
    return binding.functions;
}

std::string ProtocolMessage(int code) {
    // Without this test the narrowing cast would wrap: 251 would become -5 and return the text of
    // that code.
    if (code < INT8_MIN || code > INT8_MAX) return {};
    const char16_t* text = Protokit().GetProtocolMessage(static_cast<int8_t>(code));
    return text ? Utf16ToUtf8(text) : std::string();
}

}  // namespace identsrv
