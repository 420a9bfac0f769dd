// The modem's port: its notifications become lines of the modem log, posted with the modem
// controller that owns the port.
#pragma once

#include <string>
#include <string_view>

#include "modem/ModemResponse.h"
#include "modem/RS485.h"
#include "registry/LogBoxPost.h"

namespace identsrv {

// What the modem's port needs of the controller that owns it.
class TModemPortOwner {
  public:
    virtual ~TModemPortOwner() = default;
    // Whether what passes through the port is commands and answers rather than an object's data.
    virtual bool ViewLog() const = 0;
    // The data the modem log entries carry: the controller.
    virtual TLogBoxData LogData() const = 0;
    virtual TModemResponse DecodeModemResponse(std::string_view response, std::string& line) {
        return identsrv::DecodeModemResponse(response, line);
    }
};

class TRS485X : public TRS485 {
  public:
    // A port without an owner logs nothing.
    explicit TRS485X(TModemPortOwner* owner = nullptr, TComPortResolver resolver = {});

  protected:
    void DoEvent(int code, TRS485* sender) override;

  private:
    std::string LinePrefix() const;

    TModemPortOwner* const FModemOwner;
};

}  // namespace identsrv
