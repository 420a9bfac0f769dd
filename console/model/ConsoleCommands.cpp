#include "console/model/ConsoleCommands.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "console/model/AccessCheck.h"
#include "console/model/SavedCommandLines.h"
#include "project/ProjectFile.h"
#include "project/Settings.h"
#include "registry/LogBoxPost.h"
#include "registry/Registry.h"
#include "server/ServerController.h"

namespace identsrv {

namespace fs = std::filesystem;

namespace {

using TKind = TCommandReply::TKind;

TCloseCommand CloseCommandOf(TCommand command) {
    switch (command) {
        case TCommand::CloseIntern:
            return TCloseCommand::CloseIntern;
        case TCommand::CloseByServer:
            return TCloseCommand::CloseByServer;
        default:
            return TCloseCommand::CloseByClient;
    }
}

}  // namespace

TConsoleCommands::TConsoleCommands(TConsoleModel& model, TCSRProjectFile& project,
                                   TServerController& controller, TConsoleHost& host)
    : FModel(model),
      FProject(project),
      FController(controller),
      FHost(host),
      FViews(model),
      FEditing(model, project),
      FClipboard(model, project, FViews) {}

TCommandReply TConsoleCommands::NewFile() {
    if (auto refused = AdminRefusal(FProject)) return *refused;
    FHost.NewProject();
    return {};
}

TCommandReply TConsoleCommands::OpenFile() const {
    if (auto refused = AdminRefusal(FProject)) return *refused;
    return {TKind::AskOpenFile, FProject.FileName()};
}

void TConsoleCommands::OpenChosen(const std::string& file) {
    if (!file.empty()) FHost.OpenProject(file);
}

TCommandReply TConsoleCommands::Save(bool asked) {
    FHost.SaveSettings();
    if (asked || fs::path(FProject.FileName()) == UnnamedProjectPath())
        return {TKind::AskSaveFile, FProject.FileName()};
    return SaveChosen(FProject.FileName(), asked);
}

TCommandReply TConsoleCommands::SaveChosen(const std::string& file, bool asked) {
    if (file.empty()) return {};
    if (FProject.WriteProject(file)) {
        if (asked) FModel.TrayIcon.SetHint(fs::path(FProject.FileName()).stem().string());
        return {};
    }
    // A write refused for lack of the administrator level says nothing.
    if (!FProject.AdminLevel()) return {};
    return {TKind::Error, "Не удалось сохранить данные в файл " + FProject.FileName()};
}

TCommandReply TConsoleCommands::Exit() const {
    if (FProject.ChangeData() && FProject.AdminLevel())
        return {TKind::AskYesNoCancel, "Данные были изменены, но не сохранены. Сохранить?"};
    return {TKind::None, {}, true};
}

TCommandReply TConsoleCommands::ExitAnswered(TAnswer answer) {
    if (answer == TAnswer::Cancel) return {};
    if (answer == TAnswer::Yes) {
        try {
            FProject.WriteProject();
        } catch (const std::exception& e) {
            return {TKind::Error, e.what(), true};
        }
    }
    return {TKind::None, {}, true};
}

void TConsoleCommands::StartServer() {
    identsrv::StartServer(&FController);
}

void TConsoleCommands::StopServer() {
    identsrv::StopServer(&FController);
}

void TConsoleCommands::TestServerPorts(const std::function<void()>& onWait) {
    ServerPortTest(&FController, onWait);
}

TCommandReply TConsoleCommands::CloseConnections(TCommand command) {
    if (auto refused = AdminRefusal(FProject)) return *refused;
    identsrv::CloseConnections(CloseCommandOf(command),
                               FViews.SelectedObjects(TParentRow::SelectedGroup, FModel.Focus));
    return {};
}

TCommandReply TConsoleCommands::ListenInternPorts(bool listened) {
    if (auto refused = AdminRefusal(FProject)) return *refused;
    SetInternPortsListened(FViews.SelectedObjects(TParentRow::Ignored, FModel.Focus), listened);
    return {};
}

TCommandReply TConsoleCommands::CommandFile() {
    FCommandFileFocus = FModel.Focus;
    return {TKind::AskCommandFile, FCommandFileName.Proposed()};
}

TCommandReply TConsoleCommands::CommandFileChosen(const std::string& file) {
    if (file.empty()) return {};
    FCommandFileName.Remember(file);
    const std::optional<std::string> request = CommandFileRequest(ReadCommandFile(file));
    if (!request) return {TKind::Inform, "Файл пуст"};
    QueueCommandRequest(FController.Messenger(), FProject, *request,
                        FViews.SelectedObjects(TParentRow::ParentGroup, FCommandFileFocus));
    return {};
}

void TConsoleCommands::Refresh() {
    if (FProject.SortData) FModel.Tree.AlphaSort();
    TConsoleViews::RequestRefresh();
}

void TConsoleCommands::SwitchBalloons() {
    FProject.BalloonEnabled = !FProject.BalloonEnabled;
    FModel.Actions.SetChecked(TCommand::BalloonEnabled, FProject.BalloonEnabled);
}

void TConsoleCommands::TrayClicked() {
    AddToLogBox("Щёлкните мышью, чтобы увидеть окно программы.", lbBalloonInfo);
}

std::string TConsoleCommands::SendFrameLine(const std::string& text) {
    return FrameTreeNodeDataUserSend(text);
}

std::vector<std::string> TConsoleCommands::SavedFrameLines() const {
    return TSavedCommandLines(FProject.FileName(), TSavedCommandLines::kFrameFile).Lines();
}

void TConsoleCommands::StoreFrameLine(const std::string& text) {
    TSavedCommandLines(FProject.FileName(), TSavedCommandLines::kFrameFile).Store(text);
}

std::vector<std::string> TConsoleCommands::SavedModemLines() const {
    return TSavedCommandLines(FProject.FileName(), TSavedCommandLines::kModemFile).Lines();
}

void TConsoleCommands::StoreModemLine(const std::string& text) {
    TSavedCommandLines(FProject.FileName(), TSavedCommandLines::kModemFile).Store(text);
}

TXViewStyle TConsoleCommands::ViewStyle() const {
    return XViewStyle();
}

void TConsoleCommands::ChooseViewStyle(TXViewStyle style) {
    TConsoleViews::SetViewStyle(style);
}

}  // namespace identsrv
