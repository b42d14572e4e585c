// The crdt engine on an editing trace prepared by bench/crdt/run (per-edit
// updates and the final state, written by Yjs): remote apply of every edit's
// update, load, encode, merge, and the memory a loaded document holds.
// Without prepared data (CRDT_BENCH_DIR) it says so and runs nothing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "crdt/update.h"

// Bytes held through operator new, for the memory row.
static std::atomic<long long> g_heap{0};
// Counts malloc_usable_size rather than n, so g_heap tracks what the allocator really reserves,
// which can be more than was asked for. A zero-byte request still gets a real block, and a failed
// malloc throws bad_alloc as operator new must.
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  g_heap += static_cast<long long>(malloc_usable_size(p));
  return p;
}
// Subtracts the usable size of the same pointer that was added on allocation, so each new/delete
// pair nets to zero in g_heap.
void operator delete(void* p) noexcept {
  if (!p) return;
  g_heap -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
// The sized and array forms all go through the two counting functions, so every allocation path
// keeps g_heap balanced.
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void* operator new[](size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

// The edit trace shared by every benchmark: each edit's update in order, and the final state to
// compare against.
struct Trace {
  std::vector<crdt::Bytes> updates;
  crdt::Bytes final_state;
  bool loaded = false;
};

// Returns the whole file as bytes; an unopenable file yields an empty result.
crdt::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return crdt::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Built once, on first call, as a function-local static. updates.bin is a run of length-prefixed
// byte strings, one per edit, read until the decoder has no content left.
const Trace& trace() {
  static Trace t = [] {
    Trace t;
    const char* dir = std::getenv("CRDT_BENCH_DIR");
    // Without the variable the trace stays unloaded; main then prints its notice and runs nothing.
    if (!dir) return t;
    const crdt::Bytes all = read_file(std::string(dir) + "/updates.bin");
    crdt::Decoder d(all);
    while (d.has_content()) {
      auto u = d.read_var_bytes();
      t.updates.emplace_back(u.begin(), u.end());
    }
    t.final_state = read_file(std::string(dir) + "/final.bin");
    // A truncated last record leaves the decoder not ok, so the whole trace is rejected rather
    // than partly used.
    t.loaded = !t.updates.empty() && d.ok();
    return t;
  }();
  return t;
}

bool need_trace(benchmark::State& state) {
  if (trace().loaded) return true;
  state.SkipWithError("no trace: run bench/crdt/run (CRDT_BENCH_DIR unset)");
  return false;
}

// A fresh Doc per iteration, so each timed pass applies every update from empty. The comparison
// with final.bin runs with timing paused, and "identical" reports 1 only if the encoded state
// matches byte for byte.
void BM_RemoteApply(benchmark::State& state) {
  if (!need_trace(state)) return;
  bool identical = false;
  for (auto _ : state) {
    crdt::Doc doc;
    for (const auto& u : trace().updates) doc.apply_update(u);
    state.PauseTiming();
    identical = doc.encode_state_as_update() == trace().final_state;
    state.ResumeTiming();
  }
  state.counters["identical"] = identical;
}

// Times applying the final state as a single update to an empty document.
void BM_Load(benchmark::State& state) {
  if (!need_trace(state)) return;
  for (auto _ : state) {
    crdt::Doc doc;
    doc.apply_update(trace().final_state);
    benchmark::DoNotOptimize(doc);
  }
}

// The document is loaded once, outside the loop, so only encoding is timed.
void BM_EncodeState(benchmark::State& state) {
  if (!need_trace(state)) return;
  crdt::Doc doc;
  doc.apply_update(trace().final_state);
  bool identical = false;
  for (auto _ : state) {
    crdt::Bytes b = doc.encode_state_as_update();
    identical = b == trace().final_state;
    benchmark::DoNotOptimize(b);
  }
  state.counters["identical"] = identical;
}

void BM_EncodeStateVector(benchmark::State& state) {
  if (!need_trace(state)) return;
  crdt::Doc doc;
  doc.apply_update(trace().final_state);
  for (auto _ : state) benchmark::DoNotOptimize(doc.encode_state_vector());
}

// Every update merged in one call.
void BM_MergeAll(benchmark::State& state) {
  if (!need_trace(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(crdt::merge_updates(trace().updates));
}

// Merges in groups of 64, then merges the results again until one remains. For example, 10000
// updates give 157 parts, then 3, then 1. Copying the update list is inside the timed loop.
void BM_MergeTree64(benchmark::State& state) {
  if (!need_trace(state)) return;
  for (auto _ : state) {
    std::vector<crdt::Bytes> level = trace().updates;
    while (level.size() > 1) {
      std::vector<crdt::Bytes> next;
      for (size_t i = 0; i < level.size(); i += 64) {
        std::vector<crdt::Bytes> part(level.begin() + static_cast<long>(i),
                                      level.begin() + static_cast<long>(std::min(level.size(), i + 64)));
        next.push_back(crdt::merge_updates(part).value());
      }
      level = std::move(next);
    }
    benchmark::DoNotOptimize(level);
  }
}

// The heap growth from creating and loading one Doc, the Doc object itself included. Deleting it
// before the next iteration keeps runs from adding up.
void BM_MemoryAfterLoad(benchmark::State& state) {
  if (!need_trace(state)) return;
  long long held = 0;
  for (auto _ : state) {
    const long long before = g_heap.load();
    auto* doc = new crdt::Doc();
    doc->apply_update(trace().final_state);
    held = g_heap.load() - before;
    delete doc;
  }
  state.counters["bytes"] = static_cast<double>(held);
}

}  // namespace

// Iterations(1) with repetitions makes each repetition one full pass over the trace, reported
// separately.
BENCHMARK(BM_RemoteApply)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20);
BENCHMARK(BM_EncodeState)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20);
BENCHMARK(BM_EncodeStateVector)->Unit(benchmark::kMicrosecond)->Iterations(1000)->Repetitions(5);
BENCHMARK(BM_MergeAll)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_MergeTree64)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_MemoryAfterLoad)->Iterations(1);

// Flags are parsed first. Without a trace the program exits 0 with a notice instead of running
// benchmarks that would each be skipped with an error.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!trace().loaded) {
    std::printf("bench-crdt: no trace prepared; bench/crdt/run prepares one and prints the goal table\n");
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
