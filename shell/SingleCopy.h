// The rule of one running copy: the lock in the user's data folder (or the runtime folder), and
// a second copy refused unless the settings allow it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/SingleInstance.h"
#include "project/Settings.h"

namespace identsrv {

// Takes the lock. Null, with the reason shown (error: true) and exitCode set, when the lock
// file cannot be used, or when another copy runs and the settings allow no second one: then
// "Сервер уже работает." is shown (error: false). With no other copy running, leftovers of
// settings saves that a crash cut short are removed.
std::unique_ptr<TSingleInstance> TakeSingleCopy(
    const TAppSettings& settings, const std::filesystem::path& settingsFile,
    const std::function<void(const std::string& text, bool error)>& show, int& exitCode);

}  // namespace identsrv
