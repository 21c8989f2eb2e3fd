// Case-insensitive equality must reject texts of different lengths before it converts them:
// header lookups compare many names of unequal length.

#include "bench/BenchmarkRatio.h"

#include "zel/fundamentals/text/StringUtilities.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string headerName = "X-Correlation-Identifier";

void equalsIgnoreCaseDifferentLengths(benchmark::State& state)
{
    const std::string other = "content-type";
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel::fundamentals::equalsIgnoreCase(headerName, other));
    }
}
BENCHMARK(equalsIgnoreCaseDifferentLengths);

void equalsIgnoreCaseSameLength(benchmark::State& state)
{
    const std::string other = "x-correlation-identifieR";
    for (auto _ : state) {
        benchmark::DoNotOptimize(zel::fundamentals::equalsIgnoreCase(headerName, other));
    }
}
BENCHMARK(equalsIgnoreCaseSameLength);

} // namespace

int main(int argc, char** argv)
{
    return zel::bench::runAndCompare(
        argc, argv, "equalsIgnoreCaseDifferentLengths", "equalsIgnoreCaseSameLength", 10.0);
}
