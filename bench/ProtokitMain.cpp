// The main function of the benchmarks whose server speaks to communicators: the protocol library
// is bound before the benchmarks run.
#include <benchmark/benchmark.h>

#include "protocol/Protokit.h"

int main(int argc, char** argv) {
    identsrv::BindProtokit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
