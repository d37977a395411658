// Reading and writing the registry file must grow linearly with its size: a
// file of n values (in one key, and in n keys) is parsed and written back.
// The figure per value should stay flat from a thousand values to a hundred
// thousand.
#include "platform/registry/regedit_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string FileOfValues(int values, bool keyEach)
{
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brannor\\Vindrel]\n";
    for (int i = 0; i < values; ++i) {
        if (keyEach)
            text += "\n[HKEY_CURRENT_USER\\Many\\Key" + std::to_string(i) + "]\n";
        text += "\"Value" + std::to_string(i) + "\"=hex:a2,00,00,00,50,00,00,00\n";
    }
    return text;
}

void ParseFile(benchmark::State &state, bool keyEach)
{
    const std::string text = FileOfValues(static_cast<int>(state.range(0)), keyEach);
    for (auto _ : state) {
        auto hive = vdplat::ParseRegeditText(text);
        benchmark::DoNotOptimize(hive);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseValuesInOneKey(benchmark::State &state)
{
    ParseFile(state, false);
}
void BM_ParseValuesInKeysOfTheirOwn(benchmark::State &state)
{
    ParseFile(state, true);
}

void BM_WriteValuesInOneKey(benchmark::State &state)
{
    auto hive = vdplat::ParseRegeditText(FileOfValues(static_cast<int>(state.range(0)), false));
    for (auto _ : state) {
        std::string text = vdplat::FormatRegeditText(*hive);
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_ParseValuesInOneKey)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_ParseValuesInKeysOfTheirOwn)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();
BENCHMARK(BM_WriteValuesInOneKey)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
