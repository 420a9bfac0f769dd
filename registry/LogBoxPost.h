// The posting side of the log box: the entry types that every poster and the monitor ring agree
// on, and the program-wide posting routines. While no log box is installed, posting does
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/ProcessSlot.h"
#include "registry/ViewStyle.h"

namespace identsrv {

// The entry types: the contract between the posters and the monitor ring.
enum TLogBoxType : int32_t {
    lbInfo = 0,               // event log, information
    lbError = 1,              // event log, error
    lbNotice = 2,             // event log, notice with balloon
    lbErrorBalloon = 3,       // event log, error with balloon
    lbFrameToObject = 4,      // frame monitor, bytes towards the object (hexadecimal text)
    lbFrameFromObject = 5,    // frame monitor, bytes from the object (hexadecimal text)
    lbFrameInfo = 6,          // frame monitor, information
    lbFrameError = 7,         // frame monitor, error
    lbModemSent = 8,          // modem log, line sent to a modem
    lbModemReceived = 9,      // modem log, line received from a modem
    lbModemInfo = 10,         // modem log, information
    lbModemError = 11,        // modem log, error
    lbBalloonInfo = 12,       // balloon only, information
    lbBalloonError = 13,      // balloon only, error
    lbTableCommand = 14,      // object table: rebuild (empty text) or a command text
    lbRowRefresh = 15,        // refresh one object's row
    lbStreamReport = 16,      // an object stream attached or detached a connection
    lbModemEvent = 17,        // modem controller event
    lbManagerCommand = 18,    // text received on a manager connection
    lbLinkWithoutReply = 19,  // connection from an excepted address, to be linked at once
    lbProjectChanged = 20,    // the project changed: rebuild, then write the project
    lbUnused21 = 21,          // 21 to 26 are not used; such entries are freed
    lbUnused26 = 26,
    lbRequestFinished = 27,       // a request unit finished (ready, timed out or failed)
    lbManagerOpened = 28,         // a manager connection was opened
    lbManagerClosed = 29,         // a manager connection was closed
    lbSelectedLabelExpired = 30,  // the selected-object label returns to black
    lbSelectObject = 31,          // the console selects the entry's object in the table
    lbChangeViewStyle = 32        // the console shows the entry's view filter
};

// The command texts that posters and the monitor ring agree on.
namespace logbox {
// lbTableCommand: the monitored object is selected in the table; a filter is chosen, its number
// and ")" following the prefix.
inline constexpr std::string_view kSelectObject = "SelectObject()";
inline constexpr std::string_view kChangeXViewStyle = "ChangeXViewStyle(";
// lbStreamReport: a stream of an object attached or detached its connection.
inline constexpr std::string_view kAddToInternLists = "IOStream.AddToInternLists()";
inline constexpr std::string_view kDelFromInternLists = "IOStream.DelFromInternLists()";
inline constexpr std::string_view kAddToExternLists = "IOStream.AddToExternLists()";
inline constexpr std::string_view kDelFromExternLists = "IOStream.DelFromExternLists()";
// lbModemEvent: a modem controller's CSD mode or status changed; its port is to be closed.
inline constexpr std::string_view kOnChangeCSD = "OnChangeCSD()";
inline constexpr std::string_view kOnChangeStatus = "OnChangeStatus()";
inline constexpr std::string_view kClose = "Close()";
}  // namespace logbox

class TTreeNodeData;
class TContextInfo;
class TUserDataUnit;
class TModemCtrl;
class TTcpConnection;

// The view filter an lbChangeViewStyle entry asks for.
struct TViewStyleRequest {
    TXViewStyle Style;

    bool operator==(const TViewStyleRequest&) const = default;
};

// What an entry is about: nothing, an object record, a connection context, a request unit, a modem
// controller or a manager connection, held through Ref (std::shared_ptr or std::weak_ptr); or the
// view filter asked for, held as a value.
template <template <class> class Ref>
using TLogBoxSubjectOf =
    std::variant<std::monostate, Ref<TTreeNodeData>, Ref<TContextInfo>, Ref<TUserDataUnit>,
                 Ref<TModemCtrl>, Ref<TTcpConnection>, TViewStyleRequest>;

// Whether T is an alternative held by value, which no reference counts.
template <class T>
inline constexpr bool kLogBoxValue =
    std::is_same_v<T, std::monostate> || std::is_same_v<T, TViewStyleRequest>;

// A queued entry keeps what it is about alive until it is handled or cleared, so a record
// destroyed meanwhile is never touched after its memory is gone.
using TLogBoxData = TLogBoxSubjectOf<std::shared_ptr>;
// What a shown log line was about; the line does not keep it alive.
using TLogBoxWeakData = TLogBoxSubjectOf<std::weak_ptr>;

// The subject as T; null when the entry is about nothing or about something else.
template <class T>
std::shared_ptr<T> LogBoxSubject(const TLogBoxData& data) {
    const auto* subject = std::get_if<std::shared_ptr<T>>(&data);
    return subject ? *subject : nullptr;
}

// The subject's address, or null: what identifies it when it is being destroyed.
inline const void* LogBoxSubjectAddress(const TLogBoxData& data) {
    return std::visit(
        [](const auto& subject) -> const void* {
            if constexpr (kLogBoxValue<std::decay_t<decltype(subject)>>)
                return nullptr;
            else
                return subject.get();
        },
        data);
}

inline TLogBoxWeakData Weaken(const TLogBoxData& data) {
    return std::visit(
        [](const auto& subject) -> TLogBoxWeakData {
            using T = std::decay_t<decltype(subject)>;
            if constexpr (kLogBoxValue<T>)
                return subject;
            else
                return std::weak_ptr<typename T::element_type>(subject);
        },
        data);
}

// The subject if it still lives; std::monostate otherwise.
inline TLogBoxData Lock(const TLogBoxWeakData& data) {
    return std::visit(
        [](const auto& subject) -> TLogBoxData {
            using T = std::decay_t<decltype(subject)>;
            if constexpr (kLogBoxValue<T>) {
                return subject;
            } else {
                auto locked = subject.lock();
                if (!locked) return std::monostate{};
                return locked;
            }
        },
        data);
}

// The receiver of posted entries: the log box.
class TLogBoxReceiver {
  public:
    virtual ~TLogBoxReceiver() = default;
    virtual void Add(std::string_view text, int32_t logBoxType, uint32_t delayMs,
                     TLogBoxData data) = 0;
    // Drops the reference to data from every queued entry that holds it.
    virtual void ClearFieldsData(const void* data) = 0;
};

// Makes a log box the program's for the lifetime of this object; refused (std::logic_error)
// while another is installed.
class TLogBoxInstallation : public TSlotInstallation<TLogBoxReceiver> {
  public:
    explicit TLogBoxInstallation(std::shared_ptr<TLogBoxReceiver> box);
};

// Posts an entry to the log box; nothing when there is none.
void AddToLogBoxDelayed(std::string_view text, int32_t logBoxType, uint32_t delayMs,
                        TLogBoxData data = {});
void AddToLogBox(std::string_view text, int32_t logBoxType, TLogBoxData data = {});

// Drops every queued entry's reference to data (an object that is being destroyed).
void ClearFieldsData(const void* data);

}  // namespace identsrv
