// The console window at 100 000 objects in 1 000 groups: passes of the monitor ring that rebuild
// the all-objects table under 1 000 events a second, with the window's table adapter taking the
// row changes and a shown table view laying out and painting them, beside the same passes with
// the console model alone. Qt runs on its offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <memory>

#include "bench/ConsoleOf.h"
#include "console/qt/ObjectTableModel.h"

namespace identsrv {
namespace {

using namespace bench;

// Argument: whether the window's table shows the passes.
void BM_RebuildPassWithTheWindow(benchmark::State& state) {
    TConsoleOf& console = Console();
    if (state.range(0) == 0) {
        PassesUnderEvents(state, console, true);
        return;
    }
    TObjectTableModel adapter(console.Model.Table);
    QTableView view;
    view.setModel(&adapter);
    view.resize(1200, 700);
    view.show();
    QApplication::processEvents();
    PassesUnderEvents(state, console, true, [&view] {
        QApplication::processEvents();
        view.viewport()->repaint();
    });
}
BENCHMARK(BM_RebuildPassWithTheWindow)
    ->ArgName("window")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace identsrv

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
