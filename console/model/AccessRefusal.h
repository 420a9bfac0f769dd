// What a command that needs the administrator level shows to an operator without it.
#pragma once

namespace identsrv {

inline constexpr const char* kAccessRefusal = "В доступе отказано. У Вас нет прав администратора";

}  // namespace identsrv
