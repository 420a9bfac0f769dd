#include "console/model/Commands.h"

namespace identsrv {

namespace {

using C = TCommand;

constexpr std::array<TCommandInfo, kCommandCount> kCommands{{
    {C::CreateNewFile, "CreateNewFileAction", "Новый проект", "Ctrl+Alt+N", true, true, false},
    {C::OpenFile, "OpenFileAction", "Открыть проект", "Ctrl+Alt+O", true, true, false},
    {C::Save, "SaveAction", "Сохранить проект", "Ctrl+S", true, true, false},
    {C::SaveAs, "SaveAsAction", "Сохранить проект как...", "", true, true, false},
    {C::Exit, "ExitAction", "Выход из приложения", "Alt+F4", false, true, false},
    {C::ServerTest, "ServerTestAction", "Тест портов сервера идентификации", "", true, true, false},
    {C::StartServer, "StartServerAction", "Запустить сервер", "F9", true, true, false},
    {C::StopServer, "StopServerAction", "Остановить сервер", "Ctrl+F2", true, true, false},
    {C::ParamsServer, "ParamsServerAction", "Параметры сервера", "F5", true, true, false},
    {C::ManualPhoneCall, "ManualPhoneCallAction", "Дозвониться до объектов", "", true, true, false},
    {C::CloseByServer, "CloseByServerAction", "Закрыть внешнее соединение сервером", "", true, true,
     false},
    {C::CloseByClient, "CloseByClientAction", "Закрыть внешнее соединение клиентом", "", true, true,
     false},
    {C::CloseIntern, "CloseInternAction", "Закрыть внутреннее соединение", "", true, true, false},
    {C::SendCmdFromFile, "SendCmdFromFileAction", "Передать команды из файла", "", true, true,
     false},
    {C::ListenEnabledInternSocket, "ListenEnabledInternSocketAction",
     "Слушать внутренний порт объекта", "Ctrl+L", true, true, false},
    {C::ListenDisabledInternSocket, "ListenDisabledInternSocketAction",
     "Не слушать внутренний порт объекта", "Ctrl+Alt+L", true, true, false},
    {C::Admin, "AdminAction", "Пароль администратора", "", false, true, false},
    {C::About, "AboutAction", "О программе..", "", false, true, false},
    {C::Restart, "RestartAction", "Перезагрузка", "", false, true, false},
    {C::ParamsObject, "ParamsObjectAction", "Параметры выделенных объектов", "Ctrl+O", true, true,
     false},
    {C::AddNewGroup, "AddNewGroupAction", "Создать новую группу объектов", "Ctrl+G", true, true,
     false},
    {C::AddNewObject, "AddNewObjectAction", "Создать новый объект", "Ctrl+N", true, true, false},
    {C::GroupObjConfig, "GroupObjConfigAction", "Групповое конфигурирование объектов", "", true,
     true, false},
    {C::Rename, "RenameAction", "Переименовать", "Ctrl+H", true, true, false},
    {C::ReplaceToSelectNodeFromClipBoardByIDs, "ReplaceToSelectNodeFromClipBoardByIDsAction",
     "Переместить объекты в папку по списку ID из буффера обмена", "Ctrl+M", true, true, false},
    {C::RemoveSelect, "RemoveSelectAction", "Удалить", "Del", true, true, false},
    {C::SelectAll, "SelectAllAction", "Выделить всё", "Ctrl+A", false, true, false},
    {C::SelectAllObjects, "SelectAllObjectsAction", "Выделить все отображаемые объекты",
     "Ctrl+Shift+A", false, true, false},
    {C::SelectObjectsOfGroup, "SelectObjectsOfGroupAction",
     "Выделить отображаемые объекты выбранной группы", "Ctrl+Alt+A", false, true, false},
    {C::CopyToClipBoard, "CopyToClipBoardAction", "Копировать в буфер", "Ctrl+C", true, true,
     false},
    {C::PasteFromClipBoard, "PasteFromClipBoardAction", "Вставить из буффера", "Ctrl+V", true, true,
     false},
    {C::ChangeBrushing, "ChangeBrushingAction", "Изменить цвет фона объектов", "F11", false, true,
     false},
    {C::RestoreBrushing, "RestoreBrushingAction", "Восстановить фон объектов", "F12", false, true,
     false},
    {C::SetUniverseInternPort, "SetUniverseInternPortAction",
     "Назначить уникальные внутренние порты  объектам", "", true, true, false},
    {C::SetEnableObjects, "SetEnableObjectsAction", "", "", true, false, false},
    {C::SetDisableObjects, "SetDisableObjectsAction", "", "", true, false, false},
    {C::UserPassword, "UserPasswordAction", "Пароль пользователя", "", false, true, false},
    {C::Refresh, "RefreshAction", "Обновить", "Ctrl+R", false, true, false},
    {C::ClearLog, "ClearLogAction", "Очистить", "", true, true, false},
    {C::FindAtLog, "FindAtLogAction", "Найти объект", "", false, true, false},
    {C::MarkForLogData, "MarkForLogDataAction", "Захватить объект для работы со фрейм-монитором",
     "", false, true, false},
    {C::StartSearch, "StartSearchAction", "Начать поиск с начала", "Ctrl+F", false, true, false},
    {C::ContinueSearch, "ContinueSearchAction", "Продолжить поиск", "F3", false, true, false},
    {C::FrameTreeNodeDataUserSend, "FrameTreeNodeDataUserSendAction", "Передать данные", "", false,
     true, false},
    {C::StoreModemCmdLine, "StoreModemCmdLineAction", "Сохранить в файле строку", "", false, true,
     false},
    {C::StayOnTop, "StayOnTopAction", "Приложение поверх всех окон", "", false, true, true},
    {C::ReturnFromTrayIcon, "ReturnFromTrayIconAction", "Показать", "", true, true, false},
    {C::BalloonEnabled, "BalloonEnabledAction", "Всплывающие сообщения", "", true, true, true},
    {C::AddModem, "AddModemAction", "Добавить соединение через модем", "", true, true, false},
    {C::RemoveModem, "RemoveModemAction", "Удалить соединение через модем", "", true, true, false},
    {C::ModemConfig, "ModemConfigAction", "Параметры связи с модемом", "", true, true, false},
    {C::ListenModem, "ListenModemAction", "Слушать порт модема", "", true, true, false},
    {C::StopModem, "StopModemAction", "Освободить порт модема", "", true, true, false},
    {C::ATH0, "ATH0Action", "Разорвать соединение", "", true, true, false},
    {C::AT, "ATAction", "Команда AT", "", true, true, false},
    {C::ATE0, "ATE0Action", "Команда: Выключить вывод служебной информации и эхо", "", true, true,
     false},
    {C::ATV1, "ATV1Action",
     "Команда: DCE передает полные символы заголовка, трейлеры и ответ в текстовом формате", "",
     true, true, false},
    {C::AT_and_W, "AT_and_WAction", "Команда: сохранить режим", "", true, true, false},
    {C::BreakUserCommand, "BreakUserCommandAction", "Отменить выполнение команды", "", true, true,
     false},
    // The monitor ring writes the captions of the four dial commands.
    {C::ATD1, "ATD1Action", "", "", true, true, false},
    {C::ATD2, "ATD2Action", "", "", true, true, false},
    {C::ATDCSD1, "ATDCSD1Action", "", "", true, true, false},
    {C::ATDCSD2, "ATDCSD2Action", "", "", true, true, false},
    {C::ModemCmdLine, "ModemCommandLine", "", "", true, true, false},
}};

constexpr bool InEnumerationOrder() {
    for (size_t i = 0; i < kCommands.size(); ++i) {
        if (static_cast<size_t>(kCommands[i].Command) != i) return false;
    }
    return true;
}
static_assert(InEnumerationOrder(), "the command table follows the enumeration");

}  // namespace

const std::array<TCommandInfo, kCommandCount>& CommandTable() {
    return kCommands;
}

}  // namespace identsrv
