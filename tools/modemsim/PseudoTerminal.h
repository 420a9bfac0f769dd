// The modem's serial port: a pseudo-terminal whose slave device the server opens. The modem keeps
// a slave descriptor of its own, so the master never sees the port hung up when the server
// closes and opens it again.
#pragma once

#include <string>

namespace identsrv::modemsim {

class TPseudoTerminal {
  public:
    // Opens the terminal with its slave in raw mode; with link given, makes link a symbolic
    // link to the slave device, replacing a symbolic link there (never another file). Throws
    // std::runtime_error saying what failed.
    explicit TPseudoTerminal(std::string link = {});
    // Removes the link while it still points at this terminal.
    ~TPseudoTerminal();
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }
    // The master descriptor, now the caller's to close.
    int TakeMaster();

  private:
    void Close();

    int FMaster = -1;
    int FSlave = -1;
    std::string FSlavePath;
    std::string FLink;
};

}  // namespace identsrv::modemsim
