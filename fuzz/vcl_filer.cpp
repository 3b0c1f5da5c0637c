// A stored form as any text. The reader either refuses it with EReadError,
// changing nothing, or loads it; a loaded form writes a text that reads back
// to the same text, and each binary reader sees exactly its own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/exception.h"
#include "platform/vcl/filer.h"

namespace {

// A collection element carrying one text and one number, both read and written through
// DefineProperties.
class Item : public vcl::TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  std::string text;
  int number = 0;
};

// A component with two published properties, a collection and a binary property, so the reader and
// writer get every kind of value to carry.
class Form : public vcl::TComponent {
 public:
  Form() : TComponent(nullptr), items([](vcl::TCollection* c) { return new Item(c); }) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v) { caption_ = v; }
  int Count() const { return count_; }
  void SetCount(int v) { count_ = v; }

  // Built once, and chained to TComponent's table so inherited properties are kept.
  static const vcl::TPropTable& ClassPublished() {
    static const vcl::TPropTable table = [] {
      vcl::TPropTable t("TFuzzForm", &TComponent::ClassPublished());
      t.Add(vcl::TextProp<Form>("Caption", "", &Form::Caption, &Form::SetCaption));
      t.Add(vcl::IntProp<Form>("Count", "int", "3", &Form::Count, &Form::SetCount));
      return t;
    }();
    return table;
  }
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

  vcl::TCollection items;
  std::string data;
  bool loaded = false;

 protected:
  void DefineProperties(vcl::TFiler& Filer) override {
    static const vcl::TItemPropTable props = {
        vcl::ItemProp<Item>("Text", "", [](const Item& i) { return i.text; },
                            [](Item& i, const std::string& v) { i.text = v; }),
        vcl::ItemProp<Item>("Number", "0", [](const Item& i) { return std::to_string(i.number); },
                            [](Item& i, const std::string& v) { i.number = std::stoi(v); }),
    };
    // Item fields are stored by name; a Number value goes through std::stoi.
    Filer.DefineCollection("Items", items, props);
    // The last argument writes Data only when it is non-empty. The reader aborts unless its stream
    // starts at 0 and holds exactly the property's bytes.
    Filer.DefineBinaryProperty(
        "Data",
        [this](sys::TStream& s) {
          if (s.Position() != 0) std::abort();
          data = s.ReadAll();
          if (static_cast<std::int64_t>(data.size()) != s.Size()) std::abort();
        },
        [this](sys::TStream& s) { s.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size())); },
        !data.empty());
  }
  // Loaded must come after the loading state is cleared; the flag lets the harness see that it
  // ran.
  void Loaded() override {
    if (ComponentState().Contains(vcl::csLoading)) std::abort();
    loaded = true;
  }

 private:
  std::string caption_;
  int count_ = 3;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  Form form;
  try {
    vcl::ReadComponentText(form, text);
  } catch (const sys::EReadError&) {
    // A refused read must neither have called Loaded nor left the form marked as loading.
    if (form.loaded || form.ComponentState().Contains(vcl::csLoading)) std::abort();
    return 0;
  }
  // A successful read must end with Loaded.
  if (!form.loaded) std::abort();
  const std::string stored = vcl::ComponentToText(form);
  Form again;
  vcl::ReadComponentText(again, stored);
  // Reading the written text and writing it again must give the same text, so the writer's output
  // is a fixed point.
  if (vcl::ComponentToText(again) != stored) std::abort();
  return 0;
}
