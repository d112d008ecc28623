// Reading the service's XML files into a tree, beside pugixml, libxml2 and a
// bare byte pass over the same file (the floor).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <pugixml.hpp>

#include "bench/bench_inputs.h"
#include "platform/files.h"

namespace {

std::string InputFile(int kind) {
  const size_t bytes = bench::Tiny() ? 64 * 1024 : 20 * 1024 * 1024;
  if (kind == 0) return bench::ScheduleFile(bytes);
  // About 480 bytes a history record.
  return bench::HistoryFile(bytes / 480);
}

void SetLabel(benchmark::State& state, const std::string& path) {
  size_t size = platform::ReadFile(path)->size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel(state.range(0) == 0 ? "schedule" : "history");
}

void BM_BarePass(benchmark::State& state) {
  std::string path = InputFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    unsigned sum = 0;
    int c;
    while ((c = getc_unlocked(f)) != EOF) sum += static_cast<unsigned>(c);
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  SetLabel(state, path);
}

void BM_Pugixml(benchmark::State& state) {
  std::string path = InputFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    // The service's history files hold many top-level elements.
    benchmark::DoNotOptimize(
        doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_fragment));
  }
  SetLabel(state, path);
}

// libxml2 wants one root: it reads a copy of the file wrapped in one.
std::string WrappedCopy(const std::string& path) {
  std::string wrapped = path + ".wrapped.xml";
  if (platform::FileExists(wrapped)) return wrapped;
  std::string text = *platform::ReadFile(path);
  size_t body = text.find("?>") + 2;
  platform::WriteFile(wrapped, text.substr(0, body) + "<Root>" + text.substr(body) + "</Root>\n");
  return wrapped;
}

void BM_Libxml2(benchmark::State& state) {
  std::string path = WrappedCopy(InputFile(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  SetLabel(state, path);
}

}  // namespace

BENCHMARK(BM_BarePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
