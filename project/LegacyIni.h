// The legacy INI form of a project file: settings in the section "Server", ports, modems and
// objects in their own sections. Such files are read, never written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace identsrv {

class TCSRProjectFile;

// Whether the lines are an INI project: they hold a section "Server".
bool IsLegacyIniProject(const std::vector<std::string>& lines);
// Whether a line is the header of the section "Server", which makes a file an INI project.
bool IsLegacyIniHeader(std::string_view line);

// Reads the INI form into the project: its settings, its modems into ModemList and, unless the
// file has a section "TREE", its objects into the registry (each listening to its internal port
// whenever the server runs). Keys that are missing take their defaults.
void ReadLegacyIniProject(const std::vector<std::string>& lines, TCSRProjectFile& project);

}  // namespace identsrv
