// Texts of the protocol result codes and names of the meter models.
#include "protokit/protokit.h"

namespace {

constexpr int kFirstCode = -5;
// The position is the code minus kFirstCode, so every code needs its entry, even an unused one.
// Code 0 is at index 5 with an empty text, which is not null, and code 16 is at index 21, the
// last.
constexpr const char16_t* kProtocolMessages[] = {
    u"Драйвер занят аналогичным процессом",
    u"Попытка передачи данных нулевой длины",
    u"Порт занят или не существует",
    u"Неправильная контрольная сумма",
    u"Прибор не отвечает",
    u"",
    u"Неправильная команда или параметр",
    u"Внутренняя ошибка счётчика",
    u"Низкий уровень доступа",
    u"Часы уже корректировались в течении суток",
    u"Закрыт канал связи",
    u"Повторить запрос не менее чем через 0.5 (3) секунды",
    u"Нет данных по запрашиваемому параметру",
    u"Счетчик занят аналогичным процессом",
    u"Переполнение регистра единиц оплаты (только для СЭБ-1ТМ.02)",
    u"Невозможно выполнить запрос управления",
    u"Неизвестный код ошибки : 0x0B",
    u"Неизвестный код ошибки : 0x0C",
    u"Неизвестный код ошибки : 0x0D",
    u"Неизвестный код ошибки : 0x0E",
    u"Коммуникатор возвратил ответ: счётчик не отвечает",
    u"Неизвестное устройство",
};

// The position is the model number itself, so a new name can only go at the end without
// renumbering the others.
constexpr const char16_t* kDeviceNames[] = {
    u"СЭТ-4ТМ.01",  u"СЭТ-4ТМ.02",  u"СЭТ-1М.01",    u"СЭТ-1М.01М",   u"СЭТ-4ТМ.03",
    u"СЭБ-1ТМ.01",  u"СЭБ-1ТМ.02",  u"ПСЧ-4ТМ.05",   u"СЭО-1.16",     u"ПСЧ-3ТМ.05",
    u"ПСЧ-4ТМ.05М", u"ПСЧ-3ТМ.05М", u"СЭТ-4ТМ.02М",  u"СЭТ-4ТМ.03М",  u"СЭБ-1ТМ.02Д",
    u"ПСЧ-3ТМ.05Д", u"ПСЧ-4ТМ.05Д", u"ПСЧ-4ТМ.05МК", u"ПСЧ-4ТМ.05МД",
};

// N is deduced from the table, so the bound follows when entries are added.
template <int N>
const char16_t* Lookup(const char16_t* const (&table)[N], int index) {
    return index >= 0 && index < N ? table[index] : nullptr;
}

}  // namespace

extern "C" {

const char16_t* GetProtocolMessage(int8_t Code) {
    // The subtraction is done in int and cannot wrap: code 127 becomes index 132, which Lookup
    // rejects.
    return Lookup(kProtocolMessages, Code - kFirstCode);
}

const char16_t* GetDeviceName(int8_t Index) {
    return Lookup(kDeviceNames, Index);
}

}  // extern "C"
