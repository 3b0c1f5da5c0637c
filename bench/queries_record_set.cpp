// Loading a persisted record set of 100,000 rows and 10 columns and walking
// it with FieldByName. Baselines: a bare QXmlStreamReader pass over the same
// bytes (the least any loader on that reader pays), and walking the same
// values held as one std::string each. Beside them, the two fast parsers
// Debian offers (expat, a streaming one; pugixml, an in-place tree), each
// making a bare pass over the same bytes: the least a loader built on them
// would pay.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QXmlStreamReader>

#include <expat.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/data/record_set.h"

namespace {

constexpr int kRows = 100000;
const char* const kNames[] = {"id",    "code",  "name",  "amount", "qty",
                              "price", "stamp", "flag",  "memo",   "note"};

const std::string& Xml() {
  static const std::string xml = [] {
    data::RecordSet rs;
    rs.CreateDataSet({{"id", "int"},
                      {"code", "string", "str"},
                      {"name", "string"},
                      {"amount", "number", "numeric"},
                      {"qty", "i4"},
                      {"price", "float"},
                      {"stamp", "dateTime"},
                      {"flag", "boolean"},
                      {"memo", "string"},
                      {"note", "string"}});
    // A text and a number (appended, which GCC 12 does not mistake for an overlapping copy).
    const auto text = [](const char* prefix, int n) { return std::string(prefix).append(std::to_string(n)); };
    for (int i = 0; i < kRows; ++i) {
      rs.AppendRecord({i, text("M", 100000 + i), text("项目名称", i % 977), (i % 10007) + 0.25, i % 500,
                       (i % 313) * 1.5, data::Value::DateTime(45000 + i % 365 + 0.5), i % 2 == 0,
                       text("备注 & <说明> ", i), i % 3 == 0 ? data::Value() : data::Value(text("n", i))});
    }
    return rs.SaveToString();
  }();
  return xml;
}

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::stol(line.substr(std::string(key).size()));
  return -1;
}

// Peak resident growth while loading (from a reset high-water mark), on top
// of the document that is already in memory.
double PeakLoadBytes(const std::string& xml) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = StatusKb("VmRSS:");
  data::RecordSet rs;
  rs.LoadFromMemory(xml);
  const long peak = StatusKb("VmHWM:");
  return before < 0 || peak < 0 ? -1 : double(peak - before) * 1024;
}

void BM_QXmlStreamReaderPass(benchmark::State& state) {
  const std::string& xml = Xml();
  for (auto _ : state) {
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), qsizetype(xml.size())));
    std::size_t attrs = 0;
    while (!reader.atEnd())
      if (reader.readNext() == QXmlStreamReader::StartElement)
        attrs += reader.attributes().size();
    benchmark::DoNotOptimize(attrs);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * xml.size()));
}

void BM_ExpatPass(benchmark::State& state) {
  const std::string& xml = Xml();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    std::size_t attrs = 0;
    XML_SetUserData(parser, &attrs);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** atts) {
      auto& n = *static_cast<std::size_t*>(data);
      for (; *atts; atts += 2) ++n;
    });
    if (XML_Parse(parser, xml.data(), int(xml.size()), 1) != XML_STATUS_OK)
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(attrs);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * xml.size()));
}

// pugixml parses in place: the copy of the document it needs is timed too,
// as a loader would pay it.
void BM_PugixmlPass(benchmark::State& state) {
  const std::string& xml = Xml();
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
      state.SkipWithError("pugixml refused the document");
    std::size_t attrs = 0;
    struct Counter : pugi::xml_tree_walker {
      std::size_t* n;
      bool for_each(pugi::xml_node& node) override {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++*n;
        return true;
      }
    } counter;
    counter.n = &attrs;
    doc.traverse(counter);
    benchmark::DoNotOptimize(attrs);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * xml.size()));
}

void BM_RecordSetLoad(benchmark::State& state) {
  const std::string& xml = Xml();
  data::RecordSet rs;
  for (auto _ : state)
    rs.LoadFromMemory(xml);
  state.SetBytesProcessed(std::int64_t(state.iterations() * xml.size()));
  state.counters["xml_MB"] = double(xml.size()) / 1e6;
  state.counters["MB_per_s"] = benchmark::Counter(double(state.iterations()) * double(xml.size()) / 1e6,
                                                  benchmark::Counter::kIsRate);
  state.counters["held_x_xml"] = double(rs.DataBytes()) / double(xml.size());
  state.counters["peak_x_xml"] = PeakLoadBytes(xml) / double(xml.size());
}

// The first load into a new record set: all of its memory is fresh.
void BM_RecordSetLoadFresh(benchmark::State& state) {
  const std::string& xml = Xml();
  for (auto _ : state) {
    data::RecordSet rs;
    rs.LoadFromMemory(xml);
    benchmark::DoNotOptimize(rs.RecordCount());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * xml.size()));
}

void BM_RecordSetWalkFieldByName(benchmark::State& state) {
  data::RecordSet rs;
  rs.LoadFromMemory(Xml());
  for (auto _ : state) {
    std::size_t sum = 0;
    for (rs.First(); !rs.Eof(); rs.Next())
      for (const char* name : kNames)
        sum += rs.FieldByName(name).Text().size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows * 10);
}

// Baseline of the walk: the same values as one std::string each.
void BM_VectorOfStringsWalk(benchmark::State& state) {
  data::RecordSet rs;
  rs.LoadFromMemory(Xml());
  std::vector<std::string> cells;
  for (rs.First(); !rs.Eof(); rs.Next())
    for (int c = 0; c < rs.FieldCount(); ++c)
      cells.emplace_back(rs.Fields[c].Text());
  for (auto _ : state) {
    std::size_t sum = 0;
    for (const auto& cell : cells)
      sum += cell.size();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows * 10);
}

// Typed reads of every field of every row.
void BM_RecordSetWalkTyped(benchmark::State& state) {
  data::RecordSet rs;
  rs.LoadFromMemory(Xml());
  for (auto _ : state) {
    double sum = 0;
    for (rs.First(); !rs.Eof(); rs.Next()) {
      sum += rs.FieldByName("id").AsInteger() + rs.FieldByName("amount").AsFloat() +
             rs.FieldByName("qty").AsInteger() + rs.FieldByName("price").AsFloat() +
             rs.FieldByName("stamp").AsDateTime() + rs.FieldByName("flag").AsBoolean();
      sum += double(rs.FieldByName("name").Text().size() + rs.FieldByName("code").Text().size() +
                    rs.FieldByName("memo").Text().size() + rs.FieldByName("note").IsNull());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kRows * 10);
}

BENCHMARK(BM_QXmlStreamReaderPass)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatPass)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlPass)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetLoad)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetLoadFresh)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorOfStringsWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetWalkFieldByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetWalkTyped)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // Large blocks straight from and back to the system, so that the resident
  // size shows what a load really takes (glibc would otherwise keep freed
  // blocks of earlier runs and hide the growth).
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  mallopt(M_TRIM_THRESHOLD, 256 << 10);
  return kwbench::RunWithRatios(argc, argv, [](const kwbench::TimeKeepingReporter& times) {
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "Loading speed relative to a bare QXmlStreamReader pass over the same bytes (goal: >= 3x):");
    times.PrintRatio("loaded again into the same record set", "BM_QXmlStreamReaderPass", "BM_RecordSetLoad");
    times.PrintRatio("loaded into a new record set", "BM_QXmlStreamReaderPass", "BM_RecordSetLoadFresh");
    kwbench::TimeKeepingReporter::PrintRatioHeader(
        "The same record set's load relative to a bare pass of the fast parsers (a loader on them pays at least that):");
    times.PrintRatio("against a bare expat pass", "BM_ExpatPass", "BM_RecordSetLoad");
    times.PrintRatio("against a bare pugixml parse and walk", "BM_PugixmlPass", "BM_RecordSetLoad");
    const auto again = times.Times("BM_RecordSetLoad"), fresh = times.Times("BM_RecordSetLoadFresh");
    const double mb = double(Xml().size()) / 1e6;
    if (again.count > 0 && fresh.count > 0)
      std::printf("  MB/s (min / median / max): again %.0f / %.0f / %.0f, new set %.0f / %.0f / %.0f\n",
                  mb / again.max * 1e3, mb / again.median * 1e3, mb / again.min * 1e3, mb / fresh.max * 1e3,
                  mb / fresh.median * 1e3, mb / fresh.min * 1e3);
  });
}
