#include "shell/AdminPasswordFile.h"

#include <exception>
#include <fstream>
#include <string_view>

#include "project/ProjectFile.h"
#include "registry/LogBoxPost.h"
#include "shell/FrontEnd.h"

namespace identsrv {

std::optional<std::string> ReadAdminPasswordFile(const std::filesystem::path& file,
                                                 std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "не удалось открыть файл " + file.string();
        return std::nullopt;
    }
    std::string line;
    char c;
    while (line.size() <= kMaxPasswordLine && in.get(c) && c != '\n') line += c;
    // Only bad() counts as a failure here: reaching the end merely sets eof and fail, so an empty
    // file gives an empty string, not an error.
    if (in.bad()) {
        error = "не удалось прочитать файл " + file.string();
        return std::nullopt;
    }
    if (line.size() > kMaxPasswordLine) {
        error = "первая строка файла " + file.string() + " слишком длинная";
        return std::nullopt;
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

void GrantAdminLevel(TFrontEnd& frontEnd, TCSRProjectFile& project,
                     const std::string& passwordFile) {
    constexpr std::string_view kWithout = "; сервер работает без прав администратора";
    std::string error;
    const std::optional<std::string> password = ReadAdminPasswordFile(passwordFile, error);
    if (!password) {
        frontEnd.ShowMessage("Пароль администратора: " + error + std::string(kWithout));
        return;
    }
    try {
        if (project.SetAdminLevel(*password)) {
            AddToLogBox("Получены права администратора", lbInfo);
        } else {
            frontEnd.ShowMessage("Неверный пароль администратора в файле " + passwordFile +
                                 std::string(kWithout));
        }
    } catch (const std::exception& e) {
        frontEnd.ShowMessage("Пароль администратора: " + std::string(e.what()) +
                             std::string(kWithout));
    }
}

}  // namespace identsrv
