// The main thread's side of the modem controllers' events: a CSD call that connects becomes the
// external stream of its object (or of a new unknown object) and one that ends lets it go; the
// signal lamps follow the chosen modem; a modem asked to close closes once no command runs.
#pragma once

#include <memory>

namespace identsrv {

struct TConsoleModel;
class TModemConsole;
class TModemCtrl;
class TMonitorRing;
class TServerController;
class TStringItem;
class TUnknownCommunicators;

inline constexpr const char* kCSDOpenedText =
    "Открыто CSD соединение с объектом \"%s\" по внешнему порту COM%d";
inline constexpr const char* kCSDClosedText =
    "Закрыто CSD соединение с объектом \"%s\" по порту COM%d";
inline constexpr const char* kNoPortForCSDCaller =
    "Не удалось создать новый неизвестный объект с внешним CSD соединением. Возможно, что все "
    "внутренние порты для неизвестных соединений заняты или их не существует!";

class TModemEvents {
  public:
    TModemEvents(TConsoleModel& model, TModemConsole& modems, TServerController& controller,
                 TUnknownCommunicators& unknown);

    // Serves the modem controller events (entry type 17) of the ring.
    void Install(TMonitorRing& ring);
    void Handle(const TStringItem& item);

  private:
    void ChangeCSD(const std::shared_ptr<TModemCtrl>& modem);
    void ConnectCSD(const std::shared_ptr<TModemCtrl>& modem);
    void ChangeStatus(const TModemCtrl& modem);
    void ClosePort(TModemCtrl& modem);

    TConsoleModel& FModel;
    TModemConsole& FModems;
    TServerController& FController;
    TUnknownCommunicators& FUnknown;
};

}  // namespace identsrv
