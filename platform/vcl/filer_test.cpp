// Stored forms: what is written, what is read back, in which order and state,
// and how malformed or unknown text is met.
#include "platform/vcl/filer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"

namespace vcl {
namespace {

class Column : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  // Matches the declared item default "64", so an unchanged width is never written.
  int width = 64;
  std::string title;
};

class Columns : public TCollection {
 public:
  // The factory makes Add() create Column objects, which At() relies on when it casts.
  Columns() : TCollection([](TCollection* c) { return new Column(c); }) {}
  Column* At(int i) const { return static_cast<Column*>(Items(i)); }
};

// A component with each kind of stored property; it records the order in
// which values arrive and whether it was loading meanwhile.
class Sheet : public TComponent {
 public:
  Sheet() : TComponent(nullptr) {}

  const std::string& Caption() const { return caption_; }
  // Each setter logs before it stores, and Record marks any call made outside csLoading.
  void SetCaption(const std::string& v) { Record("Caption:" + v); caption_ = v; }
  int Count() const { return count_; }
  void SetCount(int v) {
    if (v < 0) throw sys::ERangeError("Count below 0");
    Record("Count");
    count_ = v;
  }
  bool Flat() const { return flat_; }
  void SetFlat(bool v) { Record("Flat"); flat_ = v; }

  static const TPropTable& ClassPublished() {
    static const TPropTable table = [] {
      TPropTable t("TSheet", &TComponent::ClassPublished());
      t.Add(TextProp<Sheet>("Caption", "", &Sheet::Caption, &Sheet::SetCaption));
      // The declared default "5" matches count_, so a new Sheet writes no Count line.
      t.Add(IntProp<Sheet>("Count", "int", "5", &Sheet::Count, &Sheet::SetCount));
      t.Add(BoolProp<Sheet>("Flat", false, &Sheet::Flat, &Sheet::SetFlat));
      return t;
    }();
    return table;
  }
  const TPropTable& Published() const override { return ClassPublished(); }

  Columns columns;
  std::string blob;             // what the binary property holds
  bool hasBlob = true;
  std::vector<std::string> log;  // setters, readers and Loaded, in order

 protected:
  void DefineProperties(TFiler& Filer) override {
    static const TItemPropTable items = {
        ItemProp<Column>("Width", "64", [](const Column& c) { return std::to_string(c.width); },
                         [](Column& c, const std::string& v) { c.width = std::stoi(v); }),
        ItemProp<Column>("Title", "", [](const Column& c) { return c.title; },
                         [](Column& c, const std::string& v) { c.title = v; }),
    };
    // Collection before blob; the written text and the reader's calls follow this order.
    Filer.DefineCollection("Columns", columns, items);
    Filer.DefineBinaryProperty(
        "Blob",
        [this](sys::TStream& s) {
          // Logs the stream's position and size, so a test can check that each reader sees only
          // its own bytes.
          Record("Blob@" + std::to_string(s.Position()) + "/" + std::to_string(s.Size()));
          blob = s.ReadAll();
        },
        [this](sys::TStream& s) { s.WriteBuffer(blob.data(), static_cast<std::int64_t>(blob.size())); }, hasBlob);
  }
  void Loaded() override { log.push_back("Loaded"); }

 private:
  void Record(const std::string& what) {
    log.push_back(what + (ComponentState().Contains(csLoading) ? "" : " (not loading)"));
  }
  std::string caption_;
  int count_ = 5;
  bool flat_ = false;
};

TEST(Filer, WritesOnlyValuesOtherThanTheDefaultThenDefinedProperties) {
  Sheet s;
  s.hasBlob = false;
  // With defaults everywhere and no blob, only the always-written collection remains.
  EXPECT_EQ(ComponentToText(s), "Columns = items\nend\n");

  s.SetName("Sheet1");
  s.SetCount(7);
  s.SetCaption("Orders \"open\"\n\x01 \xE6\x97\xA5\\");
  static_cast<Column*>(s.columns.Add())->title = "Code";
  static_cast<Column*>(s.columns.Add())->width = 80;
  // Built with an explicit length because the bytes after the first are zero.
  s.blob = std::string("\x02\0\0\0", 4);
  s.hasBlob = true;
  EXPECT_EQ(ComponentToText(s),
            "Name = \"Sheet1\"\n"
            "Caption = \"Orders \\\"open\\\"\\n\\x01 \xE6\x97\xA5\\\\\"\n"
            "Count = \"7\"\n"
            "Columns = items\n"
            "  item\n"
            "    Title = \"Code\"\n"
            "  end\n"
            "  item\n"
            "    Width = \"80\"\n"
            "  end\n"
            "end\n"
            "Blob = hex 02000000\n");
}

TEST(Filer, ReadsBackWhatItWrote) {
  Sheet a;
  a.SetCaption(std::string("tab\there \"q\" \\ \x7F end\r\n", 22));
  a.SetFlat(true);
  a.SetCount(0);
  static_cast<Column*>(a.columns.Add())->title = "A";
  static_cast<Column*>(a.columns.Add())->width = -1;
  a.blob = std::string("\0\xFF\n", 3);

  Sheet b;
  // Three columns beforehand prove that reading replaces them with the two stored ones.
  b.columns.Add();
  b.columns.Add();
  b.columns.Add();
  ReadComponentText(b, ComponentToText(a));
  EXPECT_EQ(b.Caption(), a.Caption());
  EXPECT_TRUE(b.Flat());
  EXPECT_EQ(b.Count(), 0);
  ASSERT_EQ(b.columns.Count(), 2);
  EXPECT_EQ(b.columns.At(0)->title, "A");
  // Width 64 was never written; it comes back from the default of the new Column.
  EXPECT_EQ(b.columns.At(0)->width, 64);
  EXPECT_EQ(b.columns.At(1)->width, -1);
  EXPECT_EQ(b.blob, a.blob);
}

TEST(Filer, LoadsInDeclaredOrderWhileLoadingThenCallsLoaded) {
  Sheet s;
  // Lines are out of declared order, one is indented and one name is unknown; the log must still
  // follow declared order with csLoading set.
  ReadComponentText(s,
                    "Blob = hex 0A0B0C\n"
                    "  Flat = \"true\"\n"
                    "Count = \"9\"\n"
                    "Caption = \"x\"\n"
                    "Trailer = \"after the data\"\n");
  EXPECT_EQ(s.log, (std::vector<std::string>{"Caption:x", "Count", "Flat", "Blob@0/3", "Loaded"}));
  EXPECT_FALSE(s.ComponentState().Contains(csLoading));
  EXPECT_EQ(s.blob, "\x0A\x0B\x0C");
}

TEST(Filer, SkipsUnknownNamesOfEveryKind) {
  Sheet s;
  ReadComponentText(s,
                    "Colour = \"red\"\n"
                    "Pictures = hex FFFF\n"
                    "Rows = items\n  item\n    Height = \"3\"\n  end\nend\n"
                    "Columns = items\n  item\n    Width = \"12\"\n    Align = \"left\"\n  end\nend\n"
                    "Count = \"6\"\n");
  EXPECT_EQ(s.Count(), 6);
  ASSERT_EQ(s.columns.Count(), 1);
  EXPECT_EQ(s.columns.At(0)->width, 12);
  EXPECT_EQ(s.blob, "");
  EXPECT_EQ(s.log.back(), "Loaded");
}

TEST(Filer, MalformedTextChangesNothing) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Count = 7\n", "line 1: expected a quoted value"},
      {"Caption = \"a\"\nCount\n", "line 2: expected a property"},
      {"Cap tion = \"a\"\n", "line 1: bad property name"},
      {" = \"a\"\n", "line 1: bad property name"},
      {"Caption = \"a\"b\"\n", "line 1: unescaped quote"},
      {"Caption = \"a\\q\"\n", "line 1: unknown escape"},
      {"Caption = \"a\\x4\"\n", "line 1: bad \\x escape"},
      {"Caption = \"a\\\"\n", "line 1: escape at the end of a value"},
      {"Blob = hex 0A0\n", "line 1: odd count of hex digits"},
      {"Blob = hex 0G\n", "line 1: bad hex digit"},
      {"Columns = items\n  item\n", "line 2: item without end"},
      {"Columns = items\n  item\n  end\n", "line 3: collection without end"},
      {"Columns = items\n  Width = \"1\"\nend\n", "line 2: expected item or end"},
      {"Columns = items\n  item\n    item\n  end\nend\n", "line 3: expected a property"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Sheet s;
    // The column count staying at 1 shows that DefineCollection never cleared anything, because
    // parsing failed first.
    s.columns.Add();
    try {
      ReadComponentText(s, c.text);
      ADD_FAILURE() << "read";
    } catch (const sys::EReadError& e) {
      EXPECT_EQ(e.message(), std::string("Invalid stored form, ") + c.message);
    }
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(s.columns.Count(), 1);
    EXPECT_FALSE(s.ComponentState().Contains(csLoading));
  }
}

TEST(Filer, ARefusedValueStopsTheReadWithoutLoaded) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Count = \"-1\"\n", "Error reading property Count: Count below 0"},
      {"Count = \"many\"\n", "Error reading property Count: stoll"},
      {"Columns = items\n item\n  Width = \"wide\"\n end\nend\n", "Error reading property Columns.Width: stoi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Sheet s;
    try {
      ReadComponentText(s, c.text);
      ADD_FAILURE() << "read";
    } catch (const sys::EReadError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    EXPECT_FALSE(s.ComponentState().Contains(csLoading));
    // A collection failure comes after the published values were set, so the log may hold entries,
    // but it must not end with Loaded.
    EXPECT_TRUE(s.log.empty() || s.log.back() != "Loaded");
  }
}

TEST(Filer, ReadsFromTheStreamPositionToItsEnd) {
  sys::TMemoryStream stream;
  const std::string text = "junk\nCount = \"8\"\n";
  stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  // Position 5 skips junk and its newline, which would otherwise fail as a line without a
  // property.
  stream.SetPosition(5);
  Sheet s;
  TReader(stream).ReadComponent(s);
  EXPECT_EQ(s.Count(), 8);
  // The reader consumed everything from the start position to the end.
  EXPECT_EQ(stream.Position(), stream.Size());
}

}  // namespace
}  // namespace vcl
