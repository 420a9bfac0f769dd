#include "project/FileString.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/CommaText.h"
#include "platform/DateTimeText.h"
#include "platform/SafeFile.h"
#include "platform/TextForms.h"
#include "project/PasswordStore.h"
#include "project/ProjectContainer.h"
#include "project/ServerRecord.h"
#include "project/Settings.h"
#include "project/TransferText.h"
#include "project/ValueRanges.h"

namespace identsrv {

namespace {

// Fields 0 to 9 must be present; a record that ends before field 10, 11 or 12 still reads.
constexpr size_t kObjectFields = 13;
constexpr size_t kObjectRequired = 10;
// The color that field 12 reads for -1: yellow.
constexpr TColor kYellow = 65535;

using TFields = std::vector<std::string>;

[[noreturn]] void BadField(std::string_view kind, size_t index, std::string_view text,
                           std::string_view what) {
    throw TRecordError("запись " + std::string(kind) + ", поле " + std::to_string(index) + ": \"" +
                       std::string(text.substr(0, 64)) + "\" " + std::string(what));
}

int32_t IntegerField(const TFields& f, size_t i, std::string_view kind) {
    const auto value = ReadInt32(f[i]);
    if (!value) BadField(kind, i, f[i], "не является целым числом");
    return *value;
}

// A 32-bit unsigned value, also written by older programs as a negative 32-bit number.
uint32_t UnsignedField(const TFields& f, size_t i, std::string_view kind) {
    // Read in 64 bits so that both spellings pass one check: -1 and 4294967295 both give
    // 4294967295, while 4294967296 is refused.
    const auto value = ReadInt64(f[i]);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<uint32_t>::max())
        BadField(kind, i, f[i], "не является целым числом");
    return static_cast<uint32_t>(*value);
}

// An integer that the field can hold; one outside range is refused, never wrapped.
int64_t RangedField(const TFields& f, size_t i, std::string_view kind, TValueRange range) {
    const auto value = ReadInt64(f[i]);
    if (!value) BadField(kind, i, f[i], "не является целым числом");
    if (const auto refusal = RangeRefusal(*value, range)) BadField(kind, i, f[i], *refusal);
    return *value;
}

// ReadBoolean returns its second argument for a text it does not recognize. Equal answers to true
// and false therefore come from the text; different ones mean only the default spoke.
bool BooleanField(const TFields& f, size_t i, std::string_view kind) {
    const bool asTrue = ReadBoolean(f[i], true);
    if (asTrue != ReadBoolean(f[i], false)) BadField(kind, i, f[i], "не является логическим");
    return asTrue;
}

double TimeField(const TFields& f, size_t i, std::string_view kind) {
    const auto value = ReadTimeText(f[i]);
    if (!value) BadField(kind, i, f[i], "не является временем");
    return *value;
}

// Turns a failure of the list's own parser into a TRecordError that names the field.
void IntListField(TIntList& list, const TFields& f, size_t i, std::string_view kind) {
    try {
        list.SetResultString(f[i]);
    } catch (const std::exception& e) {
        BadField(kind, i, f[i], e.what());
    }
}

// The fields of an Object record, checked before the object is created.
struct TObjectFields {
    uint16_t Port = 0;
    uint8_t Mode = 0;
    // Empty means that the record ended before this field; a field that is there but does not read
    // throws.
    std::optional<double> DateCreate;
    std::optional<int32_t> InterAnswerTimeout;
    TColor Color = clWindow;
};

// ExtractObject calls this before Create, so a refused port, date or timeout leaves no half-filled
// object in the registry.
TObjectFields ReadObjectFields(const TFields& f) {
    constexpr std::string_view kind = "Object";
    if (f.size() < kObjectRequired)
        throw TRecordError("запись Object: " + std::to_string(f.size()) + " полей вместо " +
                           std::to_string(kObjectFields));
    TObjectFields r;
    r.Port = static_cast<uint16_t>(RangedField(f, 6, kind, kPortOrNoneRange));
    // The mode is lenient: a text that is no integer, or a number outside 0 to
    // kInternPortModeCount - 1, gives ipmOnDemand instead of an error.
    const auto mode = ReadInt32(f[9]);
    r.Mode = static_cast<uint8_t>(mode && *mode >= 0 && *mode < kInternPortModeCount ? *mode
                                                                                     : ipmOnDemand);
    if (f.size() > 10) {
        r.DateCreate = ReadDateTimeText(f[10]);
        if (!r.DateCreate) BadField(kind, 10, f[10], "не является датой и временем");
    }
    if (f.size() > 11) r.InterAnswerTimeout = IntegerField(f, 11, kind);
    if (f.size() > 12) {
        // The color is lenient too: -1 gives yellow, 0 or a text that is no integer leaves
        // clWindow, and another number is taken as it stands.
        const auto color = ReadInt32(f[12]);
        if (color && *color == -1) {
            r.Color = kYellow;
        } else if (color && *color != 0) {
            r.Color = *color;
        }
    }
    return r;
}

// Fields 1, 2 and 8 are moved out of f, so nothing may read them after this call. Field 5 is not
// used.
std::shared_ptr<TTreeNodeData> ExtractObject(TFields& f) {
    const TObjectFields r = ReadObjectFields(f);
    auto object = TTreeNodeData::Create([&](TTreeNodeData& o) {
        o.SetName(std::move(f[1]));
        o.SetPath(std::move(f[2]));
        o.ID().SetAsString(f[3]);
        o.ID().SetPassword(f[4]);
        o.SetPort(r.Port);
        o.PhoneBook().SetAsString(f[7]);
        o.SetCommaText(std::move(f[8]));
    });
    object->SetInternPortMode(r.Mode);
    // Without a date or timeout in the record the object keeps what Create gave it.
    if (r.DateCreate) object->SetDateCreate(*r.DateCreate);
    if (r.InterAnswerTimeout) object->SetInterAnswerTimeout(*r.InterAnswerTimeout);
    object->SetBrushingColor(r.Color);
    return object;
}

std::shared_ptr<TModemSettings> ExtractModem(const TFields& f) {
    if (f.size() < 3)
        throw TRecordError("запись Modem: " + std::to_string(f.size()) + " полей вместо 3");
    return std::make_shared<TModemSettings>(f[1], f[2]);
}

constexpr std::string_view kServerKind = "Server";

// Declared ahead because the two functions call each other: ServerIntegerField needs a second
// setting's value to judge some fields.
template <typename Setting>
typename Setting::Value ServerFieldValue(const Setting& setting, const TFields& f);

// An integer field of a Server record in the form its setting has.
int64_t ServerIntegerField(TFieldForm form, const TFields& f, size_t i) {
    switch (form) {
        case TFieldForm::TimeOut:
            return RangedField(f, i, kServerKind, kTimeOutRange);
        case TFieldForm::Unsigned:
            return UnsignedField(f, i, kServerKind);
        case TFieldForm::ManagerPort:
            // The range depends on another field, which is read from the record and not from the
            // project being filled. So the order in which the settings are visited does not
            // matter.
            return RangedField(f, i, kServerKind,
                               ManagerPortRange(ServerFieldValue(kManagerEnabledSetting, f)));
        case TFieldForm::FirstUnknownPort: {
            // The first port is judged together with the count from its own field. A refusal of
            // the pair is reported against the first port; a count that does not read is reported
            // against the count's field.
            const int32_t first = IntegerField(f, i, kServerKind);
            const int32_t count = ServerFieldValue(kUnknownPortCountSetting, f);
            if (const auto refusal = UnknownPoolRefusal(first, count))
                BadField(kServerKind, i, f[i], *refusal);
            return first;
        }
        default:
            return IntegerField(f, i, kServerKind);
    }
}

// The value of a setting's field in a Server record.
template <typename Setting>
typename Setting::Value ServerFieldValue(const Setting& setting, const TFields& f) {
    using Value = typename Setting::Value;
    const size_t i = setting.Field;
    // bool is tested before the integral types because std::is_integral_v is true for it as well.
    if constexpr (std::is_same_v<Value, bool>) {
        return BooleanField(f, i, kServerKind);
    } else if constexpr (std::is_integral_v<Value>) {
        // The checks ran in a wider type, chosen by Form, so Value must be wide enough for
        // whatever that form lets through.
        return static_cast<Value>(ServerIntegerField(setting.Form, f, i));
    } else if constexpr (std::is_same_v<Value, double>) {
        return TimeField(f, i, kServerKind);
    } else if constexpr (std::is_same_v<Value, TIntList>) {
        TIntList list;
        IntListField(list, f, i, kServerKind);
        return list;
    } else if (setting.Form == TFieldForm::Protected) {
        return UnprotectPassword(f[i]).value_or(DefaultAdminPassword());
    } else {
        return f[i];
    }
}

// The text of a setting's field in a Server record.
template <typename Setting>
std::string ServerFieldText(const Setting& setting, const TCSRProjectFile& p) {
    using Value = typename Setting::Value;
    // The branches mirror those of ServerFieldValue; a type handled differently in one of the two
    // would not read back.
    const auto& value = setting.At.Get(p);
    if constexpr (std::is_same_v<Value, bool>) {
        return WriteBoolean(value);
    } else if constexpr (std::is_integral_v<Value>) {
        return std::to_string(value);
    } else if constexpr (std::is_same_v<Value, double>) {
        return WriteTimeText(value);
    } else if constexpr (std::is_same_v<Value, TIntList>) {
        return value.ResultString();
    } else {
        return setting.Form == TFieldForm::Protected ? ProtectPassword(value) : value;
    }
}

std::unique_ptr<TCSRProjectFile> ExtractServer(const TFields& f) {
    if (f.size() < kServerRequired)
        throw TRecordError("запись Server: " + std::to_string(f.size()) + " полей вместо " +
                           std::to_string(kServerFields));
    auto p = std::make_unique<TCSRProjectFile>();
    // The protected password last: recovering it may read the user's key.
    for (const bool protectedPass : {false, true}) {
        // Each round skips the settings of the other one. A bad plain field throws in the first
        // round, before a protected text is touched, and p is freed with it.
        ForEachServerSetting([&]<typename Setting>(const Setting& setting) {
            if ((setting.Form == TFieldForm::Protected) != protectedPass) return;
            // A field in the record is read. For one past its end the setting's Absent value is
            // used, and without such a value the project keeps what its constructor set.
            if (setting.Field < f.size()) {
                setting.At.Set(*p, ServerFieldValue(setting, f));
            } else if (setting.Absent) {
                setting.At.Set(*p, typename Setting::Value(*setting.Absent));
            }
        });
    }
    return p;
}

// One field of a record line. A field cannot hold a NUL, which ends the line's comma text, nor a
// line break, which splits it: a NUL is dropped and a line break becomes a blank, so every line
// reads back.
void AppendRecordField(std::string& line, std::string_view field) {
    if (std::none_of(field.begin(), field.end(),
                     [](char c) { return c == '\0' || c == '\r' || c == '\n'; })) {
        AppendCommaItem(line, field);
        return;
    }
    // Each break character becomes a blank of its own, so CR LF leaves two blanks.
    std::string clean(field);
    std::erase(clean, '\0');
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    AppendCommaItem(line, clean);
}

// Appends the record line of fields (at least two) to text.
void AppendRecordLine(std::string& text, const std::vector<std::string>& fields) {
    // The comma depends on the field's position, not on text being empty, so a record can follow
    // earlier lines in the same text, as in AppendObjectLine.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) text += ',';
        AppendRecordField(text, fields[i]);
    }
}

std::string RecordLine(const std::vector<std::string>& fields) {
    std::string line;
    AppendRecordLine(line, fields);
    return line;
}

}  // namespace

// The order is the one ReadObjectFields and ExtractObject read by index, so a new field can only
// go at the end. Position 5 is a constant that reading skips.
std::vector<std::string> TTNDFileString::ObjectFields(const TTreeNodeData& data) {
    return {"Object",
            data.Name(),
            data.Path(),
            data.ID().AsString(),
            data.ID().Password(),
            "0",
            std::to_string(data.Port()),
            data.PhoneBook().AsString(),
            data.CommaText(),
            std::to_string(data.InternPortMode()),
            WriteDateTimeText(data.DateCreate()),
            std::to_string(data.InterAnswerTimeout()),
            std::to_string(data.BrushingColor())};
}

void TTNDFileString::AddTreeNodeData(const TTreeNodeData* data) {
    if (data) List.push_back(RecordLine(ObjectFields(*data)));
}

void TTNDFileString::AppendObjectLine(std::string& text, const TTreeNodeData& data) {
    AppendRecordLine(text, ObjectFields(data));
    text += "\r\n";
}

void TTNDFileString::AddModem(const TModemSettings* modem) {
    if (modem) List.push_back(RecordLine({"Modem", modem->SerialText(), modem->InitStr()}));
}

void TTNDFileString::AddServer(const TCSRProjectFile* p) {
    if (!p) return;
    // Positions that no setting claims stay "0", which keeps the later fields in place. A
    // setting's Field must lie between 1 and kServerFields - 1, as 0 would overwrite the kind.
    std::vector<std::string> fields(kServerFields, "0");
    fields[0] = kServerKind;
    ForEachServerSetting(
        [&](const auto& setting) { fields[setting.Field] = ServerFieldText(setting, *p); });
    List.push_back(RecordLine(fields));
}

TTNDFileString::TExtracted TTNDFileString::Extract() {
    if (List.empty()) throw TRecordError("нет строки для чтения");
    // The line leaves the list before it is parsed, so a caller that catches the error and calls
    // again gets the next line. The local string keeps the text alive for the view passed on.
    const std::string line = std::move(List.front());
    List.pop_front();
    return ExtractLine(line);
}

TTNDFileString::TExtracted TTNDFileString::ExtractLine(std::string_view line) {
    // No record is that long: such a line is not split into fields at all.
    if (line.size() > kMaxProjectLineSize)
        throw TRecordError("строка длиннее " + std::to_string(kMaxProjectLineSize >> 20) + " МиБ");
    ReadCommaText(line, FFields);
    if (FFields.empty()) throw TRecordError("строка без полей");
    const std::string& kind = FFields[0];
    if (kind.starts_with("Object")) return ExtractObject(FFields);
    if (kind.starts_with("Modem")) return ExtractModem(FFields);
    if (kind.starts_with("Server")) return ExtractServer(FFields);
    return std::monostate{};
}

std::string TTNDFileString::Text() const {
    // Counting 2 bytes for each CR LF lets the text be allocated once: lines of 10 and 20 bytes
    // reserve 34.
    size_t size = 0;
    for (const auto& line : List) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : List) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TTNDFileString::Save(const std::filesystem::path& fileName) const {
    WriteFileAtomically(fileName, EncodeProjectText(Text()));
}

void TTNDFileString::Read(const std::filesystem::path& fileName) {
    // List is replaced only after reading, decoding and splitting have succeeded; if one of them
    // throws, the old lines stay.
    const auto lines = SplitTextLines(DecodeProjectText(ReadWholeFile(fileName)));
    List.assign(lines.begin(), lines.end());
}

void TTNDFileString::CopyToClipBoard(TClipboard& clipboard) const {
    try {
        clipboard.SetText(Text());
    } catch (const std::exception&) {
        throw TClipboardError();
    }
}

void TTNDFileString::PasteFormClipBoard(TClipboard& clipboard) {
    const std::string text = clipboard.Text();
    if (text.size() > kMaxClipboardTextSize)
        throw TRecordError("текст в буфере обмена больше " +
                           std::to_string(kMaxClipboardTextSize >> 20) + " МиБ");
    AppendClipboardText(text);
}

void TTNDFileString::AppendClipboardText(std::string_view text) {
    size_t start = 0;
    // Only the pair CR LF separates; a lone CR or LF stays inside its line. Empty pieces in the
    // middle become empty lines, but a closing CR LF adds none.
    for (size_t end; (end = text.find("\r\n", start)) != std::string_view::npos; start = end + 2)
        List.emplace_back(text.substr(start, end - start));
    if (start < text.size()) List.emplace_back(text.substr(start));
}

}  // namespace identsrv
