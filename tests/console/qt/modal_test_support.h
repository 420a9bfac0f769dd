// Acting on a modal dialog or box of the console once it shows, from a timer of the event loop
// that the modal one runs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace identsrv::test {

// Runs act on the first modal widget of type T once it shows.
template <class T>
void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* shown = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!shown) return;
        timer->deleteLater();
        act(shown);
    });
    timer->start(10);
}

}  // namespace identsrv::test
