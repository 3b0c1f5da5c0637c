// A plain client of the dev server for the end-to-end tests: a raw socket,
// requests assembled by hand with the independent encoder of the engine tests
// (counted texts in GBK, sized streams), replies read back by structure. It
// shares no code with the server's side of the protocol.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/engine_test_support.h"
#include "platform/base/text.h"

namespace devtest {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An element "<tag name='value' .../>\r\n": quotes of values as byte 8, GBK.
inline std::string Element(const std::string& tag, const Pairs& pairs) {
  std::string e = "<" + tag;
  for (auto [name, value] : pairs) {
    std::replace(value.begin(), value.end(), '\'', '\x08');
    e += " " + name + "='" + value + "'";
  }
  return sys::ToGbk(e + "/>\r\n");
}

inline std::string Request(const std::string& op, const Pairs& values = {}, const std::string& client_id = "7,1",
                           const std::string& master = "", const Pairs& items = {},
                           const std::string& class_id = "") {
  using enginetest::Counted;
  std::string p = "<vxerp_msg ";
  p += Counted(op) + Counted(class_id) + Counted(client_id) + Counted("") + Counted(Element("vxerp_value", values)) +
       Counted(Element("vxerp_item", items));
  p += enginetest::Int64(static_cast<int64_t>(master.size())) + master;
  p += enginetest::Int64(0);
  p += "</vxerp_msg>";
  return p;
}

struct Reply {
  std::string Op, ClassId, ClientId, ServerId, Values, Items, Master, Detail;

  static std::string Attribute(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "='";
    const size_t at = element.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    std::string value = element.substr(from, element.find('\'', from) - from);
    std::replace(value.begin(), value.end(), '\x08', '\'');
    return value;
  }
  std::string Value(const std::string& name) const { return Attribute(Values, name); }
  std::string Item(const std::string& name) const { return Attribute(Items, name); }
};

// Reads one message at the start of bytes; its length, or 0 when incomplete.
inline size_t DecodeReply(std::string_view b, Reply& r) {
  if (b.size() < 11 || b.substr(0, 11) != "<vxerp_msg ") return 0;
  size_t pos = 11;
  std::string* texts[] = {&r.Op, &r.ClassId, &r.ClientId, &r.ServerId, &r.Values, &r.Items};
  for (std::string* text : texts) {
    if (pos + 4 > b.size()) return 0;
    int32_t n;
    std::memcpy(&n, b.data() + pos, 4);
    pos += 4;
    if (n > 0) {
      if (pos + n > b.size()) return 0;
      *text = sys::FromGbk(b.substr(pos, n - 1));
      pos += n;
    }
  }
  for (std::string* stream : {&r.Master, &r.Detail}) {
    if (pos + 8 > b.size()) return 0;
    int64_t n;
    std::memcpy(&n, b.data() + pos, 8);
    pos += 8;
    if (n > 0) {
      if (pos + n > b.size()) return 0;
      *stream = std::string(b.substr(pos, n));
      pos += n;
    }
  }
  if (pos + 12 > b.size() || b.substr(pos, 12) != "</vxerp_msg>") return 0;
  return pos + 12;
}

class PlainClient {
 public:
  PlainClient() = default;
  PlainClient(const std::string& host, uint16_t port) { Connect(host, port); }
  ~PlainClient() {
    if (fd_ >= 0) close(fd_);
  }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  // 0 on success, else the errno of the connect.
  int Connect(const std::string& host, uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  }
  void Send(std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // The next message, skipping bytes in front of its head; nothing when the
  // stream ends or the time runs out first.
  std::optional<Reply> Next(int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t head = buffer_.find("<vxerp_msg ");
      if (head != std::string::npos) {
        Reply r;
        if (const size_t length = DecodeReply(std::string_view(buffer_).substr(head), r)) {
          skipped_ += head;
          buffer_.erase(0, head + length);
          return r;
        }
      }
      if (!Fill(deadline)) return std::nullopt;
    }
  }
  // Waits for the end of the stream: 0 for an orderly end, the errno of a
  // failed read (ECONNRESET), or -1 when the time ran out first.
  int WaitEnd(int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Fill(deadline)) {
    }
    return end_;
  }
  // Bytes received in the reads so far (each read's size), for the split tests.
  const std::vector<size_t>& ReadSizes() const { return reads_; }
  size_t Skipped() const { return skipped_; }
  int Fd() const { return fd_; }
  std::string& Buffer() { return buffer_; }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) {
      end_ = -1;
      return false;
    }
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      end_ = n == 0 ? 0 : errno;
      return false;
    }
    reads_.push_back(static_cast<size_t>(n));
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  std::vector<size_t> reads_;
  size_t skipped_ = 0;
  int end_ = -1;
};

}  // namespace devtest
