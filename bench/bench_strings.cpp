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
const int32_t k_characters = 65536;

void add(norva_string_class& s, const std::string& piece) { s.append(piece.data(), static_cast<int32_t>(piece.size())); }
void add(std::string& s, const std::string& piece) { s.append(piece.data(), piece.size()); }
int64_t size_of(const norva_string_class& s) { return s.length(); }
int64_t size_of(const std::string& s) { return static_cast<int64_t>(s.size()); }
const char* bytes_of(const norva_string_class& s) { return s.text(); }
const char* bytes_of(const std::string& s) { return s.data(); }

template <class Text, bool between_allocations>
void BM_AppendPieces(benchmark::State& state) {
    const std::string piece(k_piece, 'p');
    for (auto _ : state) {
        std::vector<std::unique_ptr<char[]>> nodes;
        nodes.reserve(1024);
        Text s;
        while (size_of(s) < k_total) {
            add(s, piece);
            if (between_allocations) nodes.emplace_back(new char[32]);
        }
        benchmark::DoNotOptimize(bytes_of(s));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_total);
}
BENCHMARK_TEMPLATE(BM_AppendPieces, norva_string_class, false);
BENCHMARK_TEMPLATE(BM_AppendPieces, std::string, false);
BENCHMARK_TEMPLATE(BM_AppendPieces, norva_string_class, true);
BENCHMARK_TEMPLATE(BM_AppendPieces, std::string, true);

template <class Text>
void BM_AppendCharacters(benchmark::State& state) {
    for (auto _ : state) {
        Text s;
        for (int32_t i = 0; i < k_characters; ++i) s += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(bytes_of(s));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k_characters);
}
BENCHMARK_TEMPLATE(BM_AppendCharacters, norva_string_class);
BENCHMARK_TEMPLATE(BM_AppendCharacters, std::string);

}  // namespace
