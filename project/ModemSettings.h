// The project's modems as settings holders: the serial port text form and the initialisation
// string of each modem, kept in the thread-safe modem list of the project.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace identsrv {

// One modem's stored settings: its serial port in text form and its initialisation string.
class TModemSettings {
  public:
    TModemSettings() = default;
    TModemSettings(std::string serialText, std::string initStr)
        : FSerialText(std::move(serialText)), FInitStr(std::move(initStr)) {}

    // The serial port settings in their text form.
    const std::string& SerialText() const { return FSerialText; }
    void SetSerialText(std::string value) { FSerialText = std::move(value); }
    // The AT initialisation string.
    const std::string& InitStr() const { return FInitStr; }
    void SetInitStr(std::string value) { FInitStr = std::move(value); }

  private:
    std::string FSerialText;
    std::string FInitStr;
};

// The project's modems in order; every operation takes the list's own lock.
class TModemList {
  public:
    using TModem = std::shared_ptr<TModemSettings>;

    void Add(TModem modem);
    void Remove(const TModemSettings* modem);
    // Empties the list; the modems stay with whoever else holds them.
    void Clear();
    int Count() const;
    // The modems in list order, taken under the lock.
    std::vector<TModem> Snapshot() const;

  private:
    mutable std::mutex FLock;
    std::vector<TModem> FItems;
};

}  // namespace identsrv
