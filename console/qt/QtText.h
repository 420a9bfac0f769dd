// The console's texts on Qt's side: the UTF-8 captions of the code and the model's strings as
// QStrings.
#pragma once

#include <QString>
#include <string>

namespace identsrv {

inline QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

inline QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace identsrv
