// Calls on a component object, each beside the direct virtual call (the
// physical baseline) in the same run:
//   Invoke by a cached dispid; by name (GetIDsOfNames + Invoke per call, as a
//   script engine that caches nothing); by name with coercion (real and text
//   to INT, real to BSTR); Qt's QMetaObject::invokeMethod by name (the best
//   peer here); and the name lookup of generated interfaces of 1k, 10k and
//   100k members.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QObject>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/base/registry.h"
#include "platform/base/text.h"
#include "platform/com/test_probe.h"

namespace {

using namespace com;
using kwcomtest::IProbe;

// The probe loaded through its registration in a private store.
class Probe {
 public:
  static IProbe* Get() {
    static Probe probe;
    return probe.object_.Get();
  }

 private:
  Probe() {
    folder_ = std::filesystem::temp_directory_path() / ("kw_bench_com_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    sys::SetRegistryFolder(folder_);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(RegisterServerLibrary(KW_COM_TEST_LIBRARY)) ||
        FAILED(CoCreateInstance(kwcomtest::CLSID_Probe, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe_(),
                                object_.PutVoid())))
      std::fprintf(stderr, "bench_com_dispatch: the probe did not load\n");
  }
  ~Probe() {
    object_.Reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  static const IID& IID_IProbe_() { return kwcomtest::IID_IProbe; }

  std::filesystem::path folder_;
  ComPtr<IProbe> object_;
};

void BM_DirectCall(benchmark::State& state) {
  IProbe* probe = Probe::Get();
  int sum = 0;
  int i = 0;
  for (auto _ : state) {
    probe->Add(++i, 1, &sum);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DirectCall);

// Add(i, 1) by Invoke, the arguments as a script passes them (VT_I4, last first).
HRESULT InvokeAdd(IDispatch* object, DISPID id, int i, VARIANT& result) {
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 1;
  args[1].vt = VT_I4;
  args[1].lVal = i;
  DISPPARAMS params{args, nullptr, 2, 0};
  return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result, nullptr,
                        nullptr);
}

void BM_InvokeByDispid(benchmark::State& state) {
  IProbe* probe = Probe::Get();
  Variant result;
  int i = 0;
  for (auto _ : state) {
    InvokeAdd(probe, 1, ++i, result);
    benchmark::DoNotOptimize(result.intVal);
  }
}
BENCHMARK(BM_InvokeByDispid);

void BM_InvokeByName(benchmark::State& state) {
  IProbe* probe = Probe::Get();
  Variant result;
  std::u16string name = u"add";
  LPOLESTR names[] = {name.data()};
  int i = 0;
  for (auto _ : state) {
    DISPID id;
    probe->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    InvokeAdd(probe, id, ++i, result);
    benchmark::DoNotOptimize(result.intVal);
  }
}
BENCHMARK(BM_InvokeByName);

// By name, the arguments coerced: Add(2.5, "40") to INT, Concat(1.5, "x") to BSTR.
void BM_InvokeByNameWithCoercion(benchmark::State& state) {
  IProbe* probe = Probe::Get();
  Variant result;
  std::u16string add = u"Add", concat = u"Concat";
  LPOLESTR add_names[] = {add.data()}, concat_names[] = {concat.data()};
  Variant real = Variant::Real(2.5), text = Variant::Text("40");
  for (auto _ : state) {
    DISPID id;
    probe->GetIDsOfNames(IID_NULL, add_names, 1, 0, &id);
    VARIANT args[2] = {text, real};  // last first
    DISPPARAMS params{args, nullptr, 2, 0};
    probe->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    probe->GetIDsOfNames(IID_NULL, concat_names, 1, 0, &id);
    probe->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.bstrVal);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_InvokeByNameWithCoercion);

class QtAdder : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE int add(int a, int b) { return a + b; }
};

void BM_QtInvokeMethodByName(benchmark::State& state) {
  QtAdder adder;
  int sum = 0;
  int i = 0;
  for (auto _ : state) {
    QMetaObject::invokeMethod(&adder, "add", Qt::DirectConnection, Q_RETURN_ARG(int, sum), Q_ARG(int, ++i),
                              Q_ARG(int, 1));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_QtInvokeMethodByName);

// GetIDsOfNames on a generated interface of range(0) members, for range(1)
// different names: 16 as a script calls a handful of members over and over,
// 4096 scattered over the interface so that the caches see its whole size.
void BM_LookupByName(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::size_t distinct = static_cast<std::size_t>(state.range(1));
  std::vector<MemberDescription> members;
  members.reserve(count);
  for (int k = 0; k < count; ++k) members.push_back(Method("Member" + std::to_string(k), k + 1, &IProbe::Add));
  const InterfaceDescription description("IGenerated", GUID_NULL, "Generated", std::move(members));
  std::vector<std::u16string> names;
  for (std::size_t k = 0; k < distinct; ++k)
    names.push_back(sys::Utf8ToUtf16("member" + std::to_string((k * 7919LL) % count)));
  std::size_t next = 0;
  for (auto _ : state) {
    LPOLESTR name[] = {names[next++ & (distinct - 1)].data()};
    DISPID id;
    description.GetIDsOfNames(IID_NULL, name, 1, &id);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_LookupByName)->ArgsProduct({{1000, 10000, 100000}, {16, 4096}});

void PrintRatios(const kwbench::TimeKeepingReporter& times) {
  const double direct = times.Time("BM_DirectCall");
  const auto ratio = [&](const char* what, const char* name, double base, const char* goal) {
    const double t = times.Time(name);
    if (t > 0 && base > 0) std::printf("  %-44s %7.1fx  (goal %s)\n", what, t / base, goal);
  };
  std::printf("\nCalls relative to the direct virtual call:\n");
  ratio("Invoke by cached dispid", "BM_InvokeByDispid", direct, "within 8x");
  ratio("GetIDsOfNames + Invoke", "BM_InvokeByName", direct, "within 16x");
  ratio("by name, coercing (two calls)", "BM_InvokeByNameWithCoercion", direct, "-");
  ratio("Qt invokeMethod by name", "BM_QtInvokeMethodByName", direct, "-");
  std::printf("By name relative to Qt's invokeMethod by name:\n");
  ratio("GetIDsOfNames + Invoke", "BM_InvokeByName", times.Time("BM_QtInvokeMethodByName"), "below 1x");
  for (const char* distinct : {"16", "4096"}) {
    std::printf("Name lookup of %s names relative to an interface of 1k members:\n", distinct);
    const std::string base = std::string("BM_LookupByName/1000/") + distinct;
    for (const char* size : {"10000", "100000"})
      ratio((std::string(size) + " members").c_str(), (std::string("BM_LookupByName/") + size + "/" + distinct).c_str(),
            times.Time(base), "within 1.5x");
  }
}

}  // namespace

int main(int argc, char** argv) { return kwbench::RunWithRatios(argc, argv, PrintRatios); }

#include "com_dispatch.moc"
