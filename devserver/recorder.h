// The record of every message in and out, one JSON object a line, for the
// tests: time, connection, its kind (main or file), direction, operation,
// ids, values, items, the sizes and SHA-256 of the two streams. The values
// "password" and "login_qqpassword" are written as "***". Connection events
// (accepted, closed, protocol errors, faults applied) are lines too.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class TXmlStream;

namespace devserver {

class Recorder {
 public:
  // An empty path records nothing.
  explicit Recorder(const std::string& path);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool Enabled() const { return file_ != nullptr; }
  // Messages seen in each direction (counted whether recorded or not).
  std::uint64_t In() const { return in_; }
  std::uint64_t Out() const { return out_; }
  // direction: "in", "out", or "dropped" for a reply a fault kept back.
  void Message(std::uint64_t connection, std::string_view kind, std::string_view direction,
               const TXmlStream& message);
  void Event(std::uint64_t connection, std::string_view event, QJsonObject details = {});

 private:
  void Write(QJsonObject line);
  std::FILE* file_ = nullptr;
  std::uint64_t in_ = 0, out_ = 0;
};

// The lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

}  // namespace devserver
