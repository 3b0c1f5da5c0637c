// The data-entry grid's stored form ("VXGridData", the always-stored
// colours, the columns) and the column widths it remembers per user.
#include "tools/grid/vx_grid.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"
#include "platform/base/registry.h"
#include "platform/base/string_list.h"
#include "platform/base/test_folder.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/filer.h"
#include "tools/grid/grid_test_support.h"

namespace vcl {
namespace {

// The grid with its stored-data readers in reach.
class StoredGrid : public TVXGrid {
 public:
  using TVXGrid::TVXGrid;
  using TVXGrid::ReadItems;
  using TVXGrid::WriteItems;
};

// Little-endian int32s and length-prefixed strings, as "VXGridData" holds them.
class Bytes {
 public:
  // Appends the value as four bytes, lowest first, through an unsigned cast, so I(1) adds 01 00 00
  // 00 and I(-1) adds FF FF FF FF, which is the layout Int32At in the reader expects.
  Bytes& I(std::int32_t v) {
    for (int b = 0; b < 4; ++b) data_ += static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * b));
    return *this;
  }
  // The prefix counts bytes, not characters: S("code") adds 4 + 4 bytes, and a two-character CJK
  // title in UTF-8 adds 4 + 6, which is why the truncation case below stops at 30.
  Bytes& S(const std::string& s) {
    I(static_cast<std::int32_t>(s.size()));
    data_ += s;
    return *this;
  }
  const std::string& str() const { return data_; }

 private:
  std::string data_;
};

// Two uppercase digits per byte, high nibble first, so a byte 0x1F becomes "1F"; the stored-form
// text takes "VXGridData" in this hex form.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// A version-1 body with every kind of entry: two column records, one group
// (each of its record lists and lists filled once), then the closing list.
Bytes ValidLegacy() {
  // Laid out in the order LegacyBody::Read consumes it, so a reader that accepts this body ends
  // exactly at its last byte.
  Bytes b;
  // The version; only 1 sends the reader into the legacy body.
  b.I(1);
  // Column count 2, then two {int, string, string, int} column records.
  b.I(2).I(10).S("code").S("编码").I(80).I(11).S("name").S("名称").I(120);
  // Group count 1, then the group's string and int.
  b.I(1).S("group").I(3);
  // A record list of one {int, string, string}.
  b.I(1).I(7).S("a").S("b");
  // A list of one {int, int, string}.
  b.I(1).I(1).I(2).S("entry");
  // The group's second int, followed by its second record list and list, both empty.
  b.I(4);
  b.I(0);
  b.I(0);
  // The closing int 5 and a list of two entries, {1, 2, "x"} and {3, 4, "yz"}.
  b.I(5).I(2).I(1).I(2).S("x").I(3).I(4).S("yz");
  return b;
}

class GridStoredData : public grid_test::GridForm {};

TEST_F(GridStoredData, WritesExactlyVersionTwo) {
  auto* g = Make<StoredGrid>();
  sys::TMemoryStream direct;
  g->WriteItems(direct);
  // Only the four version bytes are written: the legacy body is never produced again.
  EXPECT_EQ(direct.View(), std::string_view("\x02\x00\x00\x00", 4));

  // The grid base's own binary properties come first.
  const TReader::TStoredForm form = TReader::Parse(ComponentToText(*g));
  ASSERT_FALSE(form.Binaries.empty());
  EXPECT_EQ(form.Binaries.back().Name, "VXGridData");
  EXPECT_EQ(form.Binaries.back().Bytes, std::string("\x02\x00\x00\x00", 4));
}

// Each body is read as far as it is consistent and no further; whatever it
// holds, the form goes on with the properties after it.
TEST_F(GridStoredData, ReadsEachVersionAndStopsInsideABadLegacyBody) {
  const std::string valid = ValidLegacy().str();
  struct Case {
    const char* what;
    std::string bytes;
    // Traced for "version 1, nested count 101": version 4, column count 8, group count 12, string
    // "g" 17, int 21, then the record count 101 is read to 25 and refused above kMaxLegacyCount.
    std::int64_t stop;  // where the reader leaves the property's bytes
  } cases[] = {
      {"version 0", Bytes().I(0).I(1).I(1).str(), 4},
      {"version 2", Bytes().I(2).str(), 4},
      {"version 3 with more bytes", Bytes().I(3).I(101).S("x").str(), 4},
      {"version 1, valid", valid, static_cast<std::int64_t>(valid.size())},
      {"version 1, count 101", Bytes().I(1).I(101).I(10).S("code").str(), 8},
      {"version 1, nested count 101", Bytes().I(1).I(0).I(1).S("g").I(3).I(101).str(), 25},
      {"version 1, negative count", Bytes().I(1).I(0).I(-1).I(7).str(), 12},
      {"version 1, truncated in a record", Bytes().I(1).I(2).I(10).S("code").S("编码").str(), 30},
      {"version 1, truncated in an int", Bytes().I(1).I(1).I(10).S("c").S("d").str() + "\x50", 22},
      {"version 1, length 0x7FFFFFFF", Bytes().I(1).I(1).I(10).I(0x7FFFFFFF).str() + "abc", 16},
      {"version 1, negative length", Bytes().I(1).I(1).I(10).I(-4).str(), 16},
      {"a short version", std::string("\x01\x00", 2), 0},
      {"no bytes", std::string(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* g = Make<StoredGrid>();
    sys::TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()));
    stream.SetPosition(0);
    // ReadItems swallows a legacy failure, so the stream position is the only sign of where
    // reading stopped.
    g->ReadItems(stream);
    EXPECT_EQ(stream.Position(), c.stop);

    // The same bytes in a stored form, followed by a column and a colour.
    const std::string text = "SelectColor = \"255\"\nVXGridData = hex " + Hex(c.bytes) +
                             "\nColumns = items\n  item\n    TitleString = \"after\"\n  end\nend\n"
                             "CurrRowColor = \"4660\"\n";
    auto* loaded = Make<StoredGrid>();
    // A failed legacy body must not stop the form: the colour before it and the column and colour
    // after it all still load.
    ASSERT_NO_THROW(ReadComponentText(*loaded, text));
    EXPECT_EQ(loaded->SelectColor(), 255);
    EXPECT_EQ(loaded->CurrRowColor(), 4660);
    EXPECT_EQ(loaded->Columns()->Count(), 1);
    // The one stored column also leaves the grid with one grid column, and its title lands in cell
    // (0, 0).
    EXPECT_EQ(loaded->ColCount(), 1);
    EXPECT_EQ(loaded->Columns()->GetColumn(0)->TitleString(), "after");
    EXPECT_EQ(loaded->Cells(0, 0), "after");
    delete g;
    delete loaded;
  }
}

// Five properties are documented with a default that is not a new grid's
// value: they are always stored, whatever they hold, and come back as set.
TEST_F(GridStoredData, TheColoursWhoseDocumentedDefaultNoNewGridHasAreAlwaysStored) {
  // Each declares no default in the published table, so each is written whatever value it holds.
  const char* names[] = {"SelectColor", "OddGridColor", "FooterColor", "CurrRowColor", "PagerAlign"};
  // True when the grid's text form holds a value of that name.
  auto stores = [&](TVXGrid& g, const char* name) {
    for (const auto& [n, v] : TReader::Parse(ComponentToText(g)).Values)
      if (n == name) return true;
    return false;
  };
  auto* g = Make<TVXGrid>();
  // Even an untouched grid writes all five.
  for (const char* name : names) EXPECT_TRUE(stores(*g, name)) << "a new grid's value, " << name;

  // A value with the top bit set must survive the trip through text unchanged.
  g->SetSelectColor(static_cast<TColor>(0x80000001));
  g->SetOddGridColor(0xEEF0F9);
  g->SetFooterColor(0);
  g->SetCurrRowColor(0);
  g->SetPagerAlign(alNone);
  for (const char* name : names) EXPECT_TRUE(stores(*g, name)) << name;
  auto* back = Make<TVXGrid>();
  ReadComponentText(*back, ComponentToText(*g));
  EXPECT_EQ(back->SelectColor(), static_cast<TColor>(0x80000001));
  EXPECT_EQ(back->OddGridColor(), 0xEEF0F9);
  EXPECT_EQ(back->FooterColor(), 0);
  EXPECT_EQ(back->CurrRowColor(), 0);
  EXPECT_EQ(back->PagerAlign(), alNone);
}

TEST_F(GridStoredData, ColumnsRoundTripAndSetTheColumnCount) {
  auto* g = Make<TVXGrid>();
  g->SetColCount(3);
  // No fixed column, so column 0 is a data column whose width and title are visible.
  g->SetFixedCols(0);
  TVXColumn* c0 = g->Columns()->GetColumn(0);
  c0->SetTitle("编码");
  c0->SetColWidth(80);
  c0->SetEditType(vxComboList);
  c0->SetKeyItem(cbItem3);
  c0->SetName("code");
  c0->SetColHorAlign(haCenter);
  TFont bold(c0->ColumnFont());
  bold.SetStyle(fsBold);
  bold.SetColor(0x123456);
  c0->SetColumnFont(bold);
  TVXColumn* c1 = g->Columns()->GetColumn(1);
  c1->SetCharType(gtInteger);
  c1->SetMaxLen(6);
  c1->SetDigLen(2);
  c1->SetCalType(ctSum);
  c1->SetFootText("合计");
  c1->SetMultyLine(true);
  c1->SetRowMergeCount(0);
  TVXColumn* c2 = g->Columns()->GetColumn(2);
  c2->SetCharType(gtSelfDefine);
  // A self-defined character type keeps this set; it is read after CharType in the column table,
  // so the type's setter cannot replace it on load.
  c2->SetValidChar("AB\"\\\n");
  // Column 2 is hidden next and should keep this width as its SavedWidth.
  g->SetColWidths(2, 50);
  c2->SetColumnVisible(false);

  auto* back = Make<TVXGrid>();
  // A new grid has five columns: reading must shrink it to the form's three.
  ASSERT_EQ(back->ColCount(), 5);
  const std::string text = ComponentToText(*g);
  ReadComponentText(*back, text);
  ASSERT_EQ(back->ColCount(), 3);
  ASSERT_EQ(back->Columns()->Count(), 3);
  const TVXColumn* r0 = back->Columns()->GetColumn(0);
  EXPECT_EQ(r0->TitleString(), "编码");
  EXPECT_EQ(back->Cells(0, 0), "编码");
  EXPECT_EQ(back->ColWidths(0), 80);
  EXPECT_EQ(r0->EditType(), vxComboList);
  EXPECT_EQ(r0->KeyItem(), cbItem3);
  EXPECT_EQ(r0->Name(), "code");
  EXPECT_EQ(r0->ColHorAlign(), haCenter);
  EXPECT_TRUE(r0->ColumnFont() == bold);
  EXPECT_TRUE(r0->FootFont() == c0->FootFont());
  const TVXColumn* r1 = back->Columns()->GetColumn(1);
  EXPECT_EQ(r1->CharType(), gtInteger);
  // The integer character type sets this character set, and the stored copy is read back after
  // CharType.
  EXPECT_EQ(r1->ValidChar(), "-0123456789");
  EXPECT_EQ(r1->MaxLen(), 6);
  EXPECT_EQ(r1->DigLen(), 2);
  EXPECT_EQ(r1->CalType(), ctSum);
  EXPECT_EQ(r1->FootText(), "合计");
  EXPECT_TRUE(r1->MultyLine());
  EXPECT_EQ(r1->RowMergeCount(), 0);
  EXPECT_EQ(back->ColWidths(1), g->ColWidths(1));
  const TVXColumn* r2 = back->Columns()->GetColumn(2);
  EXPECT_EQ(r2->ValidChar(), "AB\"\\\n");
  EXPECT_FALSE(r2->ColumnVisible());
  // A hidden column shows as width -1 in the grid.
  EXPECT_EQ(back->ColWidths(2), -1);
  // Writing the loaded grid gives the same text, so nothing drifts between saves.
  EXPECT_EQ(ComponentToText(*back), text);
}

// A column value the column refuses fails the form and leaves the grid's
// columns as they were; an empty column list changes nothing.
TEST_F(GridStoredData, RefusedOrEmptyColumnsLeaveTheColumns) {
  struct Case {
    const char* what;
    const char* columns;
    bool refused;
  } cases[] = {
      {"an edit type past the list", "  item\n    EditType = \"7\"\n  end\n", true},
      {"a negative merge count", "  item\n  end\n  item\n    ColMergeCount = \"-1\"\n  end\n", true},
      {"a width that is no number", "  item\n    ColumnWidth = \"8x\"\n  end\n", true},
      {"no items", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* g = Make<TVXGrid>();
    // A marker on the last of five columns shows whether the grid's own columns were replaced.
    g->Columns()->GetColumn(4)->SetTitle("last");
    const std::string text = std::string("Columns = items\n") + c.columns + "end\n";
    // The staged columns are only assigned after the whole collection has been read, so a refused
    // value throws before the grid is touched.
    if (c.refused)
      EXPECT_THROW(ReadComponentText(*g, text), sys::EReadError);
    else
      EXPECT_NO_THROW(ReadComponentText(*g, text));
    // In every case, refused or empty, the five columns and the marker remain.
    EXPECT_EQ(g->ColCount(), 5);
    EXPECT_EQ(g->Columns()->Count(), 5);
    EXPECT_EQ(g->Columns()->GetColumn(4)->TitleString(), "last");
    delete g;
  }
}

// ---------------------------------------------------------------- saved widths

const std::string kKey = std::string(TVXGrid::kSavedWidthsKey) + "frmOrderPanel1Grid1";

// Packs widths as the saved value holds them: {80, -1} gives 8 bytes.
std::string WidthBytes(const std::vector<std::int32_t>& widths) {
  Bytes b;
  for (const std::int32_t w : widths) b.I(w);
  return b.str();
}

// One width per grid column, whether or not the column is visible.
std::vector<int> Widths(const TVXGrid& g) {
  std::vector<int> out;
  for (int i = 0; i < g.ColCount(); ++i) out.push_back(g.ColWidths(i));
  return out;
}

class GridSavedWidths : public grid_test::GridForm {
 protected:
  void SetUp() override {
    GridForm::SetUp();
    // Form "frmOrder" and panel "Panel1" make a grid "Grid1" on the panel take the id behind kKey.
    form_->SetName("frmOrder");
    panel_ = new TPanel(form_);
    panel_->SetName("Panel1");
    panel_->SetParent(form_);
    panel_->SetBounds(0, 0, 600, 400);
    // Records each box and answers OK, so DeleteProperty never blocks the test and its messages
    // can be checked.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      boxes_.push_back(r);
      return IDOK;
    });
  }
  void TearDown() override {
    SetMessageBoxHandler(previous_);
    GridForm::TearDown();
  }

  // A grid of five columns on the panel, remembering its widths.
  TVXGrid* Grid(const std::string& name = "Grid1") {
    auto* g = new TVXGrid(form_);
    g->SetName(name);
    g->SetParent(panel_);
    g->SetReadSaveWidth(true);
    return g;
  }
  static void Store(const std::string& key, const std::string& bytes) {
    sys::TRegistry r;
    ASSERT_TRUE(r.OpenKey(key, true));
    r.WriteBinaryData("ColWidths", bytes.data(), static_cast<int>(bytes.size()));
  }
  static std::string Stored(const std::string& key) {
    sys::TRegistry r;
    // "(no key)" tells a missing key apart from an empty value.
    return r.OpenKeyReadOnly(key) ? r.ReadBinary("ColWidths") : "(no key)";
  }
  static bool KeyExists(const std::string& key) { return sys::TRegistry().KeyExists(key); }

  sys::testing_support::TestFolder folder_;
  // Declared after folder_, so it is built once the folder exists and undone before the folder is
  // removed; the store lives in the test's own folder.
  sys::ScopedRegistryFolder store_{folder_.path()};
  TPanel* panel_ = nullptr;
  std::vector<MessageBoxRequest> boxes_;
  MessageBoxHandler previous_;
};

TEST_F(GridSavedWidths, IdJoinsTheParentsOutermostFirst) {
  auto* g = Grid();
  // Each parent's name is put in front: Grid1, then Panel1Grid1, then frmOrderPanel1Grid1.
  EXPECT_EQ(g->GridSelfID(), "frmOrderPanel1Grid1");
  g->SetParent(nullptr);
  // Without a parent the id is only the name; SavedWidthsKey then gives "" and nothing is stored.
  EXPECT_EQ(g->GridSelfID(), "Grid1");
}

TEST_F(GridSavedWidths, HiddenColumnsAreSavedAndSkippedOnRead) {
  auto* g = Grid();
  g->SetColWidths(0, 80);
  g->SetColWidths(1, -1);  // narrowed through the title menu
  g->SetColWidths(2, 50);
  g->Columns()->GetColumn(2)->SetColumnVisible(false);
  g->SetColWidths(3, 0);
  g->SetColWidths(4, 120);
  g->SaveProperty();
  // Column 2 is hidden, so its remembered 50 is saved rather than its -1; the -1 of column 1 and
  // the 0 of column 3 are saved as they are.
  EXPECT_EQ(Stored(kKey), WidthBytes({80, -1, 50, 0, 120}));
  delete g;

  auto* back = Grid();
  back->Columns()->GetColumn(2)->SetColumnVisible(false);
  back->ReadProperty();
  // Hidden column 2 is skipped and stays -1; the stored 0 is outside the usable range and reads as
  // 60.
  EXPECT_EQ(Widths(*back), (std::vector<int>{80, -1, -1, 60, 120}));
  back->Columns()->GetColumn(2)->SetColumnVisible(true);
  EXPECT_EQ(back->ColWidths(2), back->ColumnOf(2)->SavedWidth());
}

TEST_F(GridSavedWidths, StoredWidthsBeyondTheColumnsOrTheUsableRange) {
  struct Case {
    std::vector<std::int32_t> stored;
    std::vector<int> read;
  } cases[] = {
      {{90, 91, 92}, {90, 91, 92, 64, 64}},
      {{3, 4, 5, 6, 7, 8, 9}, {3, 4, 5, 6, 7}},
      {{-1, 0, 2, 32767, 40000}, {-1, 60, 60, 32767, 60}},
      {{-2, INT_MIN, INT_MAX, 32768, 1}, {60, 60, 60, 60, 60}},
  };
  for (const Case& c : cases) {
    Store(kKey, WidthBytes(c.stored));
    auto* g = Grid();
    g->ReadProperty();
    EXPECT_EQ(Widths(*g), c.read);
    delete g;
  }
  // A value with a stray byte reads its whole widths only; one that is no
  // binary value, or too large, changes nothing.
  Store(kKey, WidthBytes({70, 71}) + "\x05");
  auto* g = Grid();
  g->ReadProperty();
  // Nine bytes hold two whole widths; the stray ninth byte is ignored.
  EXPECT_EQ(Widths(*g), (std::vector<int>{70, 71, 64, 64, 64}));
  delete g;
  // 400004 bytes exceed the 400000 the reader accepts, so nothing is applied.
  Store(kKey, std::string(400004, '\x10'));
  g = Grid();
  g->ReadProperty();
  EXPECT_EQ(Widths(*g), (std::vector<int>(5, 64)));
  delete g;
  {
    sys::TRegistry r;
    ASSERT_TRUE(r.OpenKey(kKey, false));
    // A string where binary data is expected makes the read throw, which ReadProperty treats as
    // nothing saved.
    r.WriteString("ColWidths", "80");
  }
  g = Grid();
  g->ReadProperty();
  EXPECT_EQ(Widths(*g), (std::vector<int>(5, 64)));
}

// Nothing is read or written without a parent, with ReadSaveWidth off, or
// when the id could not name a single key of the store.
TEST_F(GridSavedWidths, GridsThatKeepNoWidths) {
  Store(kKey, WidthBytes({90, 90, 90, 90, 90}));
  Store(std::string(TVXGrid::kSavedWidthsKey) + "Grid1", WidthBytes({91, 91, 91, 91, 91}));
  Store(std::string(TVXGrid::kSavedWidthsKey) + "frm\\OrderPanel1Grid1", WidthBytes({92, 92, 92, 92, 92}));

  // Read and save change nothing, delete shows no box, and the named key keeps its earlier bytes.
  auto check = [&](TVXGrid* g, const std::string& key, const std::string& keyAfter) {
    g->SetColWidths(0, 33);
    g->ReadProperty();
    EXPECT_EQ(g->ColWidths(0), 33);
    g->SaveProperty();
    g->DeleteProperty();
    EXPECT_TRUE(boxes_.empty());
    if (!key.empty()) {
      EXPECT_EQ(Stored(key), keyAfter);
    }
    delete g;
  };
  {
    SCOPED_TRACE("no parent");
    auto* g = Grid();
    g->SetParent(nullptr);
    check(g, std::string(TVXGrid::kSavedWidthsKey) + "Grid1", WidthBytes({91, 91, 91, 91, 91}));
  }
  {
    // Not run through check: DeleteProperty does not look at ReadSaveWidth and would remove kKey.
    SCOPED_TRACE("ReadSaveWidth off");
    auto* g = Grid();
    g->SetReadSaveWidth(false);
    g->SetColWidths(0, 33);
    g->ReadProperty();
    EXPECT_EQ(g->ColWidths(0), 33);
    g->SaveProperty();
    EXPECT_EQ(Stored(kKey), WidthBytes({90, 90, 90, 90, 90}));
    delete g;
  }
  {
    SCOPED_TRACE("an id holding a backslash");
    // A backslash would reach a deeper key of the store, so the id names no key at all.
    form_->SetName("frm\\Order");
    check(Grid(), std::string(TVXGrid::kSavedWidthsKey) + "frm\\OrderPanel1Grid1", WidthBytes({92, 92, 92, 92, 92}));
  }
  {
    SCOPED_TRACE("an id the store refuses");
    // An id longer than the store's key-name limit is refused before any key is opened.
    form_->SetName(std::string(300, 'f'));
    check(Grid(), "", "");
    sys::TRegistry r;
    ASSERT_TRUE(r.OpenKeyReadOnly(TVXGrid::kSavedWidthsKey));
    sys::TStringList keys;
    r.GetKeyNames(keys);
    // No key was added beneath the widths key by any of these grids.
    EXPECT_EQ(keys.Count(), 3);  // the three stored above
  }
  form_->SetName("frmOrder");
  EXPECT_EQ(Stored(kKey), WidthBytes({90, 90, 90, 90, 90}));
}

TEST_F(GridSavedWidths, DeleteConfirmsOnlyOnceTheWidthsAreGone) {
  const auto confirmation = [](const MessageBoxRequest& box) {
    return box.Text == "下次打开该窗体时生效！" && box.Caption == "提示" && box.Flags == (MB_OK | MB_ICONWARNING);
  };
  auto* g = Grid();
  g->SaveProperty();
  ASSERT_TRUE(KeyExists(kKey));
  // Deleting a saved key clears ReadSaveWidth and shows one confirmation box.
  g->DeleteProperty();
  EXPECT_FALSE(KeyExists(kKey));
  EXPECT_FALSE(g->ReadSaveWidth());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(confirmation(boxes_[0]));

  // Nothing saved: still confirmed.
  g->SetReadSaveWidth(true);
  // A key already absent still counts as gone, so the confirmation follows again.
  g->DeleteProperty();
  EXPECT_FALSE(g->ReadSaveWidth());
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_TRUE(confirmation(boxes_[1]));

  // A store that cannot change: its error, and the widths stay remembered.
  g->SetReadSaveWidth(true);
  g->SaveProperty();
  const std::filesystem::path lock = folder_ / "HKEY_CURRENT_USER.reg.lock";
  std::filesystem::remove(lock);
  // A folder at the lock file's path keeps the store from locking; an earlier lock file is removed
  // first so the folder can be made.
  std::filesystem::create_directory(lock);
  // The store's error is shown instead of the confirmation, and ReadSaveWidth stays set.
  g->DeleteProperty();
  EXPECT_TRUE(g->ReadSaveWidth());
  EXPECT_TRUE(KeyExists(kKey));
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].Caption, "提示");
  EXPECT_NE(boxes_[2].Text.find("Cannot lock the registry store"), std::string::npos) << boxes_[2].Text;
}

#ifdef KW_GRID_WIDTHS_HELPER
// Widths saved by one process come back in the next, through the store's
// file in the user's configuration folder.
TEST_F(GridSavedWidths, WidthsComeBackInTheNextProcess) {
  auto run = [&](const QStringList& args) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The helper's store file goes under the test folder, shared by both runs.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder_.path().string()));
    // Lets the helper make its widgets without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(KW_GRID_WIDTHS_HELPER, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The helper's standard output, trimmed, is what each step is judged by.
    return process.readAllStandardOutput().trimmed().toStdString();
  };
  EXPECT_EQ(run({"save", "80", "-1", "0", "120", "45"}), "");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "VessaBS" / "HKEY_CURRENT_USER.reg"));
  // The saved 0 comes back as 60; every other width as written.
  EXPECT_EQ(run({"read"}), "80 -1 60 120 45");
}
#endif

}  // namespace
}  // namespace vcl
