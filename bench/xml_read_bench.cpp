// Reading the service's XML files into a tree, beside pugixml, libxml2 and a
// bare byte pass over the same file (the floor). Argument 0 is a 20 MB
// schedule file, 1 a 20 MB history file, 2 the million-record history of the
// history start row (without libxml2, which would need a wrapped copy of it).

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <pugixml.hpp>

#include "bench/bench_inputs.h"
#include "bench/peak_rss.h"
#include "xml/xml_parser.h"

namespace {

std::string InputFile(int kind) {
  const size_t bytes = bench::Tiny() ? 64 * 1024 : 20 * 1024 * 1024;
  if (kind == 0) return bench::ScheduleFile(bytes);
  if (kind == 1) return bench::HistoryFile(bytes / 527);  // 527 bytes a record
  return bench::BigHistoryFile();
}

const char* const kLabels[] = {"schedule-20MB", "history-20MB", "history-1M"};

// Bytes per second and the input's label; for the big history also the
// peak memory of the same work in a child process.
void Finish(benchmark::State& state, const std::string& path, const char* work) {
  size_t size = bench::OpenInput(path)->size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel(kLabels[state.range(0)]);
  if (state.range(0) == 2 && work) bench::AddPeakMemoryCounters(state, work, path);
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
  Finish(state, path, nullptr);
}

void BM_Pugixml(benchmark::State& state) {
  std::string path = InputFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    // The service's history files hold many top-level elements.
    benchmark::DoNotOptimize(
        doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_fragment));
  }
  Finish(state, path, "pugixml");
}

// Our reader, building the whole tree.
void BM_OurLoad(benchmark::State& state) {
  std::string path = InputFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    KOVAXmlParser doc;
    doc.Load(*bench::OpenInput(path));
    benchmark::DoNotOptimize(doc.GetRootCount());
  }
  Finish(state, path, "load");
}

// Our reader handing over each top-level element as it completes.
void BM_OurLoadEach(benchmark::State& state) {
  std::string path = InputFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    KOVAXmlParser doc;
    size_t elements = 0;
    doc.LoadEach(*bench::OpenInput(path),
                 [&](const KOVAXmlParser::Element& e) { elements += e.GetChildCount(); });
    benchmark::DoNotOptimize(elements);
  }
  Finish(state, path, "load-each");
}

// libxml2 wants one root: it reads a copy of the file wrapped in one.
std::string WrappedCopy(const std::string& path) {
  std::string wrapped = path + ".wrapped.xml";
  if (bench::InputFiles().IsFile(wrapped)) return wrapped;
  std::string text;
  bench::InputFiles().ReadFile(path, &text);
  size_t body = text.find("?>") + 2;
  bench::InputFiles().WriteFileAtomic(
      wrapped, text.substr(0, body) + "<Root>" + text.substr(body) + "</Root>\n");
  return wrapped;
}

void BM_Libxml2(benchmark::State& state) {
  std::string source = InputFile(static_cast<int>(state.range(0)));
  std::string path = WrappedCopy(source);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  Finish(state, source, nullptr);
}

}  // namespace

BENCHMARK(BM_OurLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurLoadEach)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePass)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
