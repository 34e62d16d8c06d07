// Appending to the system's text type against the standard string: 1 MiB
// built from 2,047-byte pieces (a message read from a peer), alone and with
// a small block allocated after each piece (as a parser's nodes would be,
// so that the text cannot grow in place), and 64 KiB built a character at a
// time (a quoted comment of a template).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/norva_string.h"

namespace {

const int32_t k_piece = 2047;
const int32_t k_total = 1 << 20;

void BM_NorvaStringAppendPieces(benchmark::State& state) {
    const std::string piece(k_piece, 'p');
    for (auto _ : state) {
        norva_string_class s;
        while (s.length() < k_total) s.append(piece.data(), k_piece);
        benchmark::DoNotOptimize(s.buffer());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_total);
}
BENCHMARK(BM_NorvaStringAppendPieces);

void BM_StdStringAppendPieces(benchmark::State& state) {
    const std::string piece(k_piece, 'p');
    for (auto _ : state) {
        std::string s;
        while (s.size() < static_cast<size_t>(k_total)) s.append(piece.data(), k_piece);
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_total);
}
BENCHMARK(BM_StdStringAppendPieces);

void BM_NorvaStringAppendPiecesBetweenAllocations(benchmark::State& state) {
    const std::string piece(k_piece, 'p');
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> nodes;
        nodes.reserve(1024);
        norva_string_class s;
        while (s.length() < k_total) {
            s.append(piece.data(), k_piece);
            nodes.emplace_back(new char[32]);
        }
        benchmark::DoNotOptimize(s.buffer());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_total);
}
BENCHMARK(BM_NorvaStringAppendPiecesBetweenAllocations);

void BM_StdStringAppendPiecesBetweenAllocations(benchmark::State& state) {
    const std::string piece(k_piece, 'p');
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> nodes;
        nodes.reserve(1024);
        std::string s;
        while (s.size() < static_cast<size_t>(k_total)) {
            s.append(piece.data(), k_piece);
            nodes.emplace_back(new char[32]);
        }
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_total);
}
BENCHMARK(BM_StdStringAppendPiecesBetweenAllocations);

void BM_NorvaStringAppendCharacters(benchmark::State& state) {
    for (auto _ : state) {
        norva_string_class s;
        for (int32_t i = 0; i < 65536; ++i) s += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(s.buffer());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_NorvaStringAppendCharacters);

void BM_StdStringAppendCharacters(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int32_t i = 0; i < 65536; ++i) s += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_StdStringAppendCharacters);

}  // namespace
