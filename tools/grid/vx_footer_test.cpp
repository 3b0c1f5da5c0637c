// The footer's number reader over the texts cells really hold.
#include "tools/grid/vx_footer.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vcl
