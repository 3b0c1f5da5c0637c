/*
 * Host and system helpers built on POSIX and Linux calls. They name and create temporary files,
 * read and set environment texts, find the computer's IPv4 address, name and hardware address, and
 * turn error codes into text. Interface lookups walk the getifaddrs list through an owning pointer
 * that frees it on every return. GetMacAddress walks that list twice: once for the interface that
 * owns an IPv4 address, then for the link-layer entry with the same interface name. Error texts
 * come first from a fixed table of Windows-style codes and otherwise from strerror_r.
 */
#include "core/runtime/common_functions.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/base/environment.h"
#include "platform/base/paths.h"

namespace {

// Returns the created file's name. The file stays on disk, empty, and only its descriptor is
// closed. The result is nullopt when mkstemp fails, for example on a missing or unwritable folder.
std::optional<std::string> MakeTempFileIn(const std::filesystem::path& folder, const std::string& prefix) {
  std::string pattern = (folder / (prefix + "XXXXXX")).string();
  // mkstemp creates the file with mode 0600 and a name no other file has.
  int fd = mkstemp(pattern.data());
  if (fd < 0)
    return std::nullopt;
  close(fd);
  return pattern;
}

struct IfAddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

// On failure it returns an empty list, so the callers' loops run zero times and find nothing.
IfAddrsList InterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0)
    return nullptr;
  return IfAddrsList(list);
}

std::string DottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address, text, sizeof text) ? std::string(text) : std::string();
}

bool IsLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

std::string OwnHostName() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps the zeroed last byte, so the name stays terminated
  // even if it is cut short.
  if (gethostname(name, sizeof name - 1) != 0)
    return "";
  return name;
}

// The first IPv4 address the resolver gives for host.
std::optional<in_addr> ResolveIPv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
    return std::nullopt;
  std::optional<in_addr> address;
  for (addrinfo* entry = result; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr) {
      address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr;
      break;
    }
  }
  freeaddrinfo(result);
  return address;
}

// Skips interfaces flagged as loopback and any address in 127/8. It returns the first remaining
// IPv4 address in getifaddrs order.
std::optional<in_addr> FirstNonLoopbackAddress() {
  IfAddrsList list = InterfaceAddresses();
  for (ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
      continue;
    const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if (!IsLoopback(address))
      return address;
  }
  return std::nullopt;
}

// The texts of the Winsock and wait codes that the engine reports in place of errno values.
const char* WindowsCodeText(int code) {
  switch (code) {
  case 258: return "Wait timed out";
  case 995: return "Operation aborted";
  case 997: return "Operation in progress";
  case 10004: return "Interrupted call";
  case 10022: return "Invalid argument";
  case 10035: return "Operation would block";
  case 10038: return "Not a socket";
  case 10048: return "Address already in use";
  case 10049: return "Address not available";
  case 10050: return "Network is down";
  case 10051: return "Network is unreachable";
  case 10053: return "Connection aborted";
  case 10054: return "Connection reset by peer";
  case 10057: return "Socket is not connected";
  case 10058: return "Socket has been shut down";
  case 10060: return "Connection timed out";
  case 10061: return "Connection refused";
  case 10065: return "Host is unreachable";
  case 11001: return "Host not found";
  default: return nullptr;
  }
}

// strerror_r comes in two flavours; both are handled.
[[maybe_unused]] const char* ErrorTextResult(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
// The GNU form may return a static text instead of filling the buffer, so its returned pointer is
// used. The XSI form returns 0 on success with the text in the buffer.
[[maybe_unused]] const char* ErrorTextResult(const char* result, const char*) { return result; }

} // namespace

std::string MakeTempFileName(const std::string& prefix) {
  try {
    // sys::UserRoot may throw. Any exception, like a failed mkstemp, falls through to the system
    // temporary folder.
    if (auto name = MakeTempFileIn(sys::UserRoot(), prefix))
      return *name;
  } catch (...) {
    // An unusable per-user root: fall back to the system's temporary folder.
  }
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error)
    folder = "/tmp";
  // When both folders fail, the result is an empty name.
  return MakeTempFileIn(folder, prefix).value_or("");
}

bool SetEnvText(const std::string& name, const std::string& value) { return sys::SetEnvText(name, value); }

int GetEnvText(const std::string& name, std::string& value) {
  // The result is the text's length, so an unset name and an empty value both give 0.
  value = sys::FindEnvText(name).value_or("");
  return static_cast<int>(value.size());
}

std::string GetLocalIP(const std::string& host) {
  const std::string own_name = OwnHostName();
  // An empty host means this computer's own name. The interface fallback below applies only to
  // that name.
  const std::string name = host.empty() ? own_name : host;
  std::optional<in_addr> address = ResolveIPv4(name);
  // A name that resolves to nothing or to a 127/8 address is replaced by the first real interface
  // address. An empty string comes back only when neither lookup finds one.
  if (name == own_name && (!address || IsLoopback(*address))) {
    // Host names often resolve to a loopback address (127.0.1.1 on Debian);
    // the computer's own address is then that of its first real interface.
    if (auto real = FirstNonLoopbackAddress())
      address = real;
  }
  return address ? DottedText(*address) : std::string();
}

std::string GetComputerNameText() {
  std::string name = OwnHostName();
  // Keeps the first label: "host1.corp" gives "host1". A name without a dot comes back whole.
  return name.substr(0, name.find('.'));
}

std::string GetMacAddress(const std::string& ip) {
  in_addr wanted{};
  if (inet_pton(AF_INET, ip.c_str(), &wanted) != 1)
    return "";
  IfAddrsList list = InterfaceAddresses();
  std::string owner;
  for (ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
      continue;
    // The comparison is made in network order on both sides, as inet_pton and getifaddrs both
    // give.
    if (reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr != wanted.s_addr)
      continue;
    // An address owned by a loopback interface has no hardware address to report.
    if (entry->ifa_flags & IFF_LOOPBACK)
      return "";
    owner = entry->ifa_name;
    break;
  }
  if (owner.empty())
    return "";
  for (ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name || owner != entry->ifa_name)
      continue;
    const auto* link = reinterpret_cast<sockaddr_ll*>(entry->ifa_addr);
    // Only 6-byte hardware addresses are formatted. Other lengths, and an all-zero address, give
    // an empty string.
    if (link->sll_halen != 6)
      return "";
    bool all_zero = true;
    for (int i = 0; i < 6; ++i)
      all_zero = all_zero && link->sll_addr[i] == 0;
    if (all_zero)
      return "";
    // Six two-digit hex pairs and five dashes make 17 characters, plus the terminating NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", link->sll_addr[0], link->sll_addr[1],
                  link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
    return text;
  }
  return "";
}

std::string GetSysErrorText(int code) {
  // Codes found in the table get its text. All other codes go to strerror_r, and a failed XSI call
  // gives an empty string.
  if (const char* text = WindowsCodeText(code))
    return text;
  char buffer[512] = {};
  const char* text = ErrorTextResult(strerror_r(code, buffer, sizeof buffer), buffer);
  return text ? std::string(text) : std::string();
}
