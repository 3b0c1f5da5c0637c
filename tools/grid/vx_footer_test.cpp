// The footer's number reader over the texts cells really hold, and its
// running sums against the plain row-order loop.
#include "tools/grid/vx_footer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/numbers.h"

namespace vcl {
namespace {

TEST(Footer, ReaderKeepsSignDigitsAndTheFirstPoint) {
  struct Case {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"¥1,234.50", 1234.5},
      {"12a3", 123.0},
      {"+-5", 5.0},
      {"-", 0.0},
      {".", 0.0},
      {"", 0.0},
      {"  -7.25 ", -7.25},
      {"1.2.3", 1.23},
      {"abc", std::nullopt},  // nothing kept: no number, counts 0
      {"+", std::nullopt},
      {std::string(400, '9'), std::nullopt},  // past a double's range
      {"0." + std::string(400, '1'), 0.1111111111111111},
  };
  for (const Case& c : cases) {
    const std::optional<double> v = ReadFootNumber(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text.substr(0, 20);
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text.substr(0, 20);
    }
  }
}

// The reader as the cells' texts were read before short numbers got a path
// of their own: keep the sign, digits and first point, then the full reader.
std::optional<double> PlainReadFootNumber(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  if (text.empty() || text == "-" || text == ".") return 0.0;
  std::string kept;
  bool point = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (((c == '+' || c == '-') && i == 0) || (c >= '0' && c <= '9') || (c == '.' && !point)) kept += c;
    point = point || c == '.';
  }
  double value = 0;
  if (!sys::TryStrToFloat(kept, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Random texts around the short path's edges (14 to 17 digits, leading
// zeros, signs, points, other characters) read bit for bit as before.
TEST(Footer, ReaderGivesThePlainReadersBits) {
  std::mt19937 rng(23);
  const std::string some = "0123456789000999.+- a,";
  auto text = [&] {
    std::string t;
    const std::size_t n = rng() % 4 == 0 ? 14 + rng() % 5 : rng() % 12;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned k = rng() % 100;
      t += k < 85 ? static_cast<char>('0' + rng() % 10) : some[rng() % some.size()];
    }
    if (rng() % 3 == 0) t.insert(rng() % (t.size() + 1), 1, '.');
    if (rng() % 4 == 0) t.insert(0, 1, rng() % 2 ? '-' : '+');
    return t;
  };
  const std::string fixed[] = {"-0",  "-0.00", "+0",   "0.1", "999999999999999", "9999999999999999",
                               "-.5", "5.",    "+.",   "-.",  "0.000000000000001", "123456789012345.6"};
  auto check = [](const std::string& t) {
    const std::optional<double> got = ReadFootNumber(t), want = PlainReadFootNumber(t);
    ASSERT_EQ(got.has_value(), want.has_value()) << t;
    if (got) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*want)) << t;
    }
  };
  for (const std::string& t : fixed) check(t);
  for (int i = 0; i < 200000; ++i) check(text());
}

// A short text read from a cell's own bytes as the text reader reads it:
// every text of up to 8 characters after a sign with a point at each place,
// each place in turn holding a sign, a second point, a space, a character
// next to the digits or a byte of a double-byte character, random texts, and
// whatever bytes follow the text. Longer texts are left to the text reader.
TEST(Footer, WordReaderGivesTheTextReadersAnswer) {
  std::mt19937 rng(29);
  auto check = [&](const std::string& t) {
    ASSERT_LE(t.size(), 15u);
    const bool sign = !t.empty() && (t[0] == '-' || t[0] == '+');
    double want = -1;
    const bool read = ReadPlainFootNumber(t, want) && t.size() - (sign ? 1 : 0) <= 8;
    for (const char past : {'0', '.', '\xff', '5'}) {
      char bytes[16];
      std::memset(bytes, past, sizeof bytes);
      std::memcpy(bytes, t.data(), t.size());
      double got = -1;
      ASSERT_EQ(ReadPlainFootWord(bytes, t.size(), got), read) << t;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(read ? want : -1.0)) << t;
    }
  };
  for (std::size_t n = 0; n <= 10; ++n)
    for (std::size_t point = 0; point <= n; ++point)
      for (const char* sign : {"", "-", "+"}) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) t += static_cast<char>('0' + (i * 7 + n) % 10);
        if (point < n) t[point] = '.';
        check(sign + t);
        for (std::size_t at = 0; at < n; ++at)
          for (const char odd : {'-', '+', '.', ' ', '/', ':', '\x80', '9'}) {
            std::string u = t;
            u[at] = odd;
            check(sign + u);
          }
      }
  const std::string some = "0123456789.+- a";
  for (int i = 0; i < 100000; ++i) {
    std::string t(rng() % 12, '0');
    for (char& c : t) c = rng() % 4 ? static_cast<char>('0' + rng() % 10) : some[rng() % some.size()];
    check(t);
  }
}

// Values whose sums round differently in another order: decimals, large
// and tiny magnitudes, signed zeros.
double Awkward(std::mt19937& rng) {
  static const double kinds[] = {0.1, 1e16, -1e16, 3.3e-300, -0.0, 1234.56, -7.25, 1.0 / 3};
  return kinds[rng() % std::size(kinds)] * static_cast<double>(1 + rng() % 9);
}

std::uint64_t PlainSum(const std::vector<double>& values, std::size_t rows) {
  double s = 0;
  for (std::size_t r = 0; r < rows; ++r) s += values[r];
  return std::bit_cast<std::uint64_t>(s);
}

// Random appends, cell writes, inserts, deletes and shrinking sums, summed a
// column at a time and three in step: always the plain loop's bits.
TEST(Footer, RunningSumsEqualThePlainLoopBitForBit) {
  std::mt19937 rng(26);
  constexpr int kCols = 4;
  std::vector<std::vector<double>> cells(kCols);
  std::size_t rows = 0;
  TFootTotals totals;
  auto read = [&](int c, std::size_t r) { return cells[static_cast<std::size_t>(c)][r]; };
  int appended = 0;
  for (int step = 0; step < 3000; ++step) {
    const unsigned op = rng() % 10;
    if (op < 4) {  // append a few rows, or a few blocks of them
      const std::size_t n = rng() % 3 ? 1 + rng() % 3 : 1 + rng() % 300;
      for (std::size_t i = 0; i < n; ++i, ++rows)
        for (auto& col : cells) col.push_back(Awkward(rng));
      // One row added as a grid loading rows adds it, where a column takes it.
      if (n == 1 && rng() % 2)
        for (int c = 0; c < kCols; ++c)
          if (const auto sum = totals.AppendRow(c, rows, [&] { return cells[static_cast<std::size_t>(c)][rows - 1]; })) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(*sum), PlainSum(cells[static_cast<std::size_t>(c)], rows));
            ++appended;
          }
      // The row just added moves away and another takes its place.
      if (n == 1 && rng() % 4 == 0) {
        for (auto& col : cells) col.back() = Awkward(rng);
        totals.RowsChanged(rows - 1);
      }
    } else if (op < 7 && rows) {  // write one cell
      const int c = static_cast<int>(rng() % kCols);
      const std::size_t r = rng() % rows;
      cells[static_cast<std::size_t>(c)][r] = Awkward(rng);
      totals.CellChanged(c, r, [&] { return cells[static_cast<std::size_t>(c)][r]; });
    } else if (op < 8 && rows) {  // insert or delete a row
      const std::size_t r = rng() % rows;
      for (auto& col : cells)
        if (rng() % 2)
          col.insert(col.begin() + static_cast<std::ptrdiff_t>(r), Awkward(rng));
        else
          col.erase(col.begin() + static_cast<std::ptrdiff_t>(r));
      rows = cells[0].size();
      for (auto& col : cells) col.resize(rows, 1.5);
      totals.RowsChanged(r);
    } else if (op < 9 && rows) {  // rows cut off the end, seen by the next sums
      rows -= rng() % std::min<std::size_t>(rows, 70);
      for (auto& col : cells) col.resize(rows);
      for (int c = 0; c < kCols; ++c)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(totals.Sum(c, rows, read)),
                  PlainSum(cells[static_cast<std::size_t>(c)], rows));
    } else {
      const int three[] = {3, 1, 2};
      totals.Bring(three, rows, read);
    }
    const int c = static_cast<int>(rng() % kCols);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(totals.Sum(c, rows, read)), PlainSum(cells[static_cast<std::size_t>(c)], rows))
        << "step " << step << ", column " << c << ", " << rows << " rows";
  }
  EXPECT_GT(appended, 0);
}

// A written cell is read again alone: the other values are kept, not read.
TEST(Footer, RunningSumsReadAWrittenCellOnly) {
  std::vector<double> values(1000, 0.1);
  int reads = 0;
  auto read = [&](int, std::size_t r) { return ++reads, values[r]; };
  TFootTotals totals;
  const int cols[] = {0, 1, 2};
  totals.Bring(cols, values.size(), read);
  EXPECT_EQ(reads, 3000);
  values[2] = 5;
  totals.CellChanged(0, 2, [&] { return ++reads, values[2]; });
  EXPECT_EQ(std::bit_cast<std::uint64_t>(totals.Sum(0, values.size(), read)), PlainSum(values, values.size()));
  EXPECT_EQ(reads, 3001);
  values.push_back(0.7);  // an appended row: one value read
  EXPECT_EQ(std::bit_cast<std::uint64_t>(totals.Sum(0, values.size(), read)), PlainSum(values, values.size()));
  EXPECT_EQ(reads, 3002);
  totals.CellChanged(1, 5000, [&] { return ++reads, 0.0; });  // a row not read yet: nothing to read
  totals.CellChanged(7, 0, [&] { return ++reads, 0.0; });     // a column never summed
  EXPECT_EQ(reads, 3002);
  EXPECT_EQ(totals.Sum(1, 0, read), 0.0);
}

}  // namespace
}  // namespace vcl
