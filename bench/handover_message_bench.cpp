// The session window's handover message read as it arrives from the socket, in the pieces the
// window reads (64 KiB): the cost per byte stays the same whatever the message's size.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "session/handover_message.h"

namespace {

void ReadMessage(benchmark::State& state) {
  const std::size_t names = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> paths(names,
                                       "/home/someone/reliefs/library/a relief of its own.rlf");
  const std::string message = *ombrix::HandoverMessage(paths);
  constexpr std::size_t kPiece = 64 * 1024;
  for (auto _ : state) {
    ombrix::THandoverReader reader;
    for (std::size_t at = 0; at < message.size(); at += kPiece)
      reader.Read(std::string_view(message).substr(at, kPiece));
    benchmark::DoNotOptimize(reader.TakeNames());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
// From about 1 MiB to about 60 MiB.
BENCHMARK(ReadMessage)->Arg(18'000)->Arg(1'048'576)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
