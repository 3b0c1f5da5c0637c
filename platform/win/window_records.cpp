#include "platform/win/window_records.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace win::records {
namespace {

// The record is text, one field a line; class and title are preceded by
// their byte counts so any bytes may stand in them.
constexpr std::string_view kHeader = "kwwin 1\n";

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  template <typename T>
  bool Number(T& value) {
    const std::size_t end = text_.find('\n', pos_);
    // Canonical decimal only (no sign, no leading zero), so a record has one
    // spelling.
    if (end == std::string_view::npos || end == pos_ || (text_[pos_] == '0' && end - pos_ > 1))
      return false;
    const auto [ptr, ec] = std::from_chars(text_.data() + pos_, text_.data() + end, value);
    if (ec != std::errc() || ptr != text_.data() + end)
      return false;
    pos_ = end + 1;
    return true;
  }

  bool Bytes(std::string& value) {
    std::size_t size = 0;
    if (!Number(size) || size > text_.size() - pos_ || text_.size() - pos_ - size < 1 ||
        text_[pos_ + size] != '\n')
      return false;
    value.assign(text_.substr(pos_, size));
    pos_ += size + 1;
    return true;
  }

  bool Literal(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal)
      return false;
    pos_ += literal.size();
    return true;
  }

  bool AtEnd() const { return pos_ == text_.size(); }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

} // namespace

std::string Format(const WindowRecord& record) {
  std::string out(kHeader);
  out += std::to_string(record.hwnd) + "\n";
  out += std::to_string(record.pid) + "\n";
  out += std::to_string(record.startTime) + "\n";
  out += std::to_string(record.className.size()) + "\n" + record.className + "\n";
  out += std::to_string(record.title.size()) + "\n" + record.title + "\n";
  return out;
}

std::optional<WindowRecord> Parse(std::string_view text) {
  if (text.size() > kMaxRecordSize)
    return std::nullopt;
  Reader reader(text);
  WindowRecord record;
  if (!reader.Literal(kHeader) || !reader.Number(record.hwnd) || !reader.Number(record.pid) ||
      !reader.Number(record.startTime) || !reader.Bytes(record.className) || !reader.Bytes(record.title) ||
      !reader.AtEnd())
    return std::nullopt;
  // A handle always carries its process id in the high half.
  if (record.pid == 0 || (record.hwnd >> 32) != record.pid)
    return std::nullopt;
  return record;
}

std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid) {
  if (pid == 0)
    return std::nullopt;
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  if (!file)
    return std::nullopt;
  std::string stat;
  std::getline(file, stat);
  // The command name (field 2) may hold blanks and parentheses: the fields
  // that follow start after its last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  // Field 3 is the state, field 22 the start time.
  int field = 2;
  std::uint64_t start = 0;
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    ++field;
    if (field == 3 && (token == "Z" || token == "X" || token == "x"))
      return std::nullopt;
    if (field == 22) {
      const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), start);
      if (ec != std::errc())
        return std::nullopt;
      return start;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

bool ProcessAlive(std::uint32_t pid, std::uint64_t startTime) {
  const auto start = ProcessStartTime(pid);
  return start && *start == startTime;
}

} // namespace win::records
