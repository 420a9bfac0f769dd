// A modem played by a test on a pseudo-terminal: it answers the commands it receives from a
// table, on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/modem/PseudoModem.h"

namespace identsrv::test {

// Plays the modem: collects the commands the controller writes (a line up to CR, or a bare
// "+++") and answers each from a table; a command without an answer gets none.
class TScriptedModem {
  public:
    explicit TScriptedModem(TPseudoModem& line) : FLine(line), FThread([this] { Serve(); }) {}
    ~TScriptedModem() {
        FStop = true;
        FThread.join();
    }

    void Answer(const std::string& command, std::string answer) {
        std::lock_guard lock(FLock);
        FAnswers[command] = std::move(answer);
    }
    // Runs once the given command came, on the modem's thread.
    void OnCommand(const std::string& command, std::function<void()> action) {
        std::lock_guard lock(FLock);
        FActions[command] = std::move(action);
    }
    std::vector<std::string> Commands() const {
        std::lock_guard lock(FLock);
        return FCommands;
    }
    std::string Raw() const {
        std::lock_guard lock(FLock);
        return FRaw;
    }

  private:
    void Serve() {
        std::string pending;
        while (!FStop) {
            const std::string bytes = FLine.Receive(1, std::chrono::milliseconds(20));
            for (char c : bytes) {
                if (c != '\n') pending += c;
            }
            {
                std::lock_guard lock(FLock);
                FRaw += bytes;
            }
            for (size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
                Take(pending.substr(0, cr));
                pending.erase(0, cr + 1);
            }
            if (pending == "+++") {
                Take(pending);
                pending.clear();
            }
        }
    }
    void Take(const std::string& command) {
        std::string answer;
        std::function<void()> action;
        {
            std::lock_guard lock(FLock);
            FCommands.push_back(command);
            if (auto found = FAnswers.find(command); found != FAnswers.end())
                answer = found->second;
            if (auto found = FActions.find(command); found != FActions.end())
                action = found->second;
        }
        if (!answer.empty()) FLine.Send(answer);
        if (action) action();
    }

    TPseudoModem& FLine;
    mutable std::mutex FLock;
    std::map<std::string, std::string> FAnswers;
    std::map<std::string, std::function<void()>> FActions;
    std::vector<std::string> FCommands;
    std::string FRaw;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

}  // namespace identsrv::test
