/*
 * Runs FTP commands through libcurl: a single easy handle, driven by a multi handle on the
 * caller's thread. Every command first goes through Prepare, which resets the easy handle and sets
 * the shared options, and then through Perform, which polls the multi handle, calls the progress
 * sink's Idle between polls and turns a libcurl error into EFtpError. The current directory is
 * kept as dirs_/absolute_, a list of segments already converted to server bytes, and is rebuilt
 * into each command's URL. Connect creates the handles and must succeed before any other command,
 * since those use h_ and check connected_.
 */
#include "tools/automation/ftp_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <regex>
#include <utility>

namespace ftp {
namespace {

// Upper bound on each wait in Perform's loop, and so the gap between Idle calls.
constexpr int kPollMs = 20;
constexpr long kPieceBytes = 512 * 1024;

// curl_global_init must run once per process, before any handle is created.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name or an IP literal; anything else could change what the URL says.
std::string UrlHost(const std::string& host) {
  // A name must start and end with a letter or digit, with dots and hyphens only inside, e.g.
  // "files-1.local". An IPv4 literal also matches this pattern.
  static const std::regex kName(R"([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)");
  static const std::regex kIpv6(R"([0-9A-Fa-f:.]+)");
  if (std::regex_match(host, kName)) return host;
  // Only text with a colon is taken as IPv6 and is bracketed for the URL, e.g. "::1" becomes
  // "[::1]".
  if (host.find(':') != std::string::npos && std::regex_match(host, kIpv6)) return "[" + host + "]";
  throw EFtpError("主机名无效：" + host);
}

// curl_easy_escape percent-encodes every byte except letters, digits and "-._~". A '/' inside a
// name therefore becomes %2F and cannot add a path level.
std::string Escape(CURL* easy, const std::string& bytes) {
  char* e = curl_easy_escape(easy, bytes.data(), static_cast<int>(bytes.size()));
  if (!e) throw EFtpError("内存不足");
  std::string out(e);
  curl_free(e);
  return out;
}

// Owns a descriptor and closes it on destruction. release() hands it back so the caller can close
// it and check the result.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

struct FtpClient::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* commands = nullptr;
  ~Handles() {
    if (commands) curl_slist_free_all(commands);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);  // closes the cached connection (QUIT)
  }
};

// One file moving, as the libcurl callbacks see it.
struct FtpClient::Transfer {
  FtpWork mode = FtpWork::Read;
  int fd = -1;
  // Bytes passed through Write or Read. Get compares this count with the server's size.
  std::int64_t moved = 0;
  FtpProgress* progress = nullptr;
  bool cancelled = false;
  bool write_failed = false;

  // Loops until the whole piece is written and retries on EINTR. Returning 0 instead of total
  // makes libcurl abort the transfer, and write_failed lets Get report a local write failure
  // rather than libcurl's error.
  static size_t Write(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t total = size * n;
    for (size_t done = 0; done < total;) {
      const ssize_t w = ::write(t->fd, data + done, total - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        t->write_failed = true;
        return 0;
      }
      done += static_cast<size_t>(w);
    }
    t->moved += static_cast<std::int64_t>(total);
    return total;
  }

  // A single read per call. A return of 0 at end of file ends the upload, and a read error aborts
  // it.
  static size_t Read(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    for (;;) {
      const ssize_t r = ::read(t->fd, data, size * n);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return CURL_READFUNC_ABORT;
      t->moved += r;
      return static_cast<size_t>(r);
    }
  }

  // Swallows bodies and headers of commands that move no file, so libcurl's default writer never
  // sees them.
  static size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

  // Reports the download count for reads and the upload count for writes. A nonzero return makes
  // libcurl abort, and cancelled lets Perform raise EFtpCancelled instead of a plain error.
  static int Info(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->progress) return 0;
    if (!t->progress->Work(t->mode == FtpWork::Read ? dlnow : ulnow)) {
      t->cancelled = true;
      return 1;
    }
    return 0;
  }
};

FtpClient::FtpClient() { GlobalInit(); }

FtpClient::~FtpClient() {
  Disconnect();
  WipePassword();
}

void FtpClient::WipePassword() {
  // Writes through a volatile pointer so the zeroing stores are not dropped as dead. clear and
  // shrink_to_fit then release the buffer.
  volatile char* p = settings_.password.data();
  for (std::size_t i = 0; i < settings_.password.size(); ++i) p[i] = 0;
  settings_.password.clear();
  settings_.password.shrink_to_fit();
}

void FtpClient::Disconnect() {
  // Deleting Handles runs curl_multi_cleanup, which ends the cached control connection. The
  // directory state is reset so the next Connect starts fresh.
  delete h_;
  h_ = nullptr;
  connected_ = false;
  dirs_.clear();
  absolute_ = false;
}

void FtpClient::CheckConnected() const {
  if (!connected_) throw EFtpError("网络连接失败!");
}

std::string FtpClient::ServerText(std::string_view utf8) const {
  // Both checks run before any URL is built, so a refused name sends nothing to the server.
  if (ftpnames::CheckCommandText(utf8)) throw EFtpError("名称含有回车、换行或空字符");
  auto bytes = ftpnames::ToServerText(utf8, settings_.codePage);
  if (!bytes) throw EFtpError("名称在服务器的代码页中无法表示：" + std::string(utf8));
  return *bytes;
}

std::string FtpClient::BaseUrl() const {
  return "ftp://" + UrlHost(settings_.host) + ":" + std::to_string(settings_.port) + "/";
}

std::string FtpClient::DirUrl(const std::vector<std::string>& dirs, bool absolute) const {
  std::string url = BaseUrl();
  if (absolute) url += "%2F/";
  for (const auto& d : dirs) url += Escape(h_->easy, d) + "/";
  return url;
}

// Uses h_->easy for escaping, so it is only valid after Connect.
std::string FtpClient::FileUrl(std::string_view remote) const {
  return DirUrl(dirs_, absolute_) + Escape(h_->easy, ServerText(remote));
}

void FtpClient::Prepare(const std::string& url) {
  CURL* e = h_->easy;
  // The reset drops options left by the previous command, such as NOBODY, UPLOAD and its
  // callbacks. The previous DELE list is freed here because libcurl no longer needs it.
  curl_easy_reset(e);
  if (h_->commands) {
    curl_slist_free_all(h_->commands);
    h_->commands = nullptr;
  }
  // Cleared so Throw can tell whether libcurl wrote a message for this command.
  error_[0] = 0;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
  // Credentials go in as options and never into the URL text.
  curl_easy_setopt(e, CURLOPT_USERNAME, settings_.user.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
  // What a command without a file brings (the size as header lines) goes nowhere.
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::Discard);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::Discard);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeoutSec));
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(settings_.responseTimeoutSec));
  // Together with the next line, a transfer moving under 1 byte per second for responseTimeoutSec
  // is aborted.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.responseTimeoutSec));
  // Connects data channels to the control connection's address, ignoring the address in the PASV
  // reply.
  curl_easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  // Large pieces: fewer callbacks and system calls a transfer.
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kPieceBytes);
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kPieceBytes);
  // "-" tells libcurl to use the control connection's local address for active mode.
  if (!settings_.passive) curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
  if (settings_.useTls) {
    // CURLUSESSL_ALL fails the command unless both the control and data connections use TLS. With
    // no caFile, libcurl's default certificate store applies.
    curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    if (!settings_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, settings_.caFile.c_str());
  }
}

void FtpClient::Perform(Transfer* transfer) {
  CURL* e = h_->easy;
  // Progress is reported only for file transfers, never for plain commands.
  if (transfer) {
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::Info);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, transfer);
  }
  curl_multi_add_handle(h_->multi, e);
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    // A multi-level failure has no CURLcode of its own, so it is reported as out of memory.
    if (curl_multi_perform(h_->multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int left = 0;
    // Reads every queued message, but only the completion of this command's handle ends the loop.
    while (CURLMsg* m = curl_multi_info_read(h_->multi, &left))
      if (m->msg == CURLMSG_DONE && m->easy_handle == e) {
        result = m->data.result;
        done = true;
      }
    if (done || running == 0) break;
    curl_multi_poll(h_->multi, nullptr, 0, kPollMs, nullptr);
    if (progress_) progress_->Idle();
  }
  // The handle is removed on every path so the next command can add it again, which lets a call
  // after a cancel succeed.
  curl_multi_remove_handle(h_->multi, e);
  if (result == CURLE_OK) return;
  if (transfer && transfer->cancelled) throw EFtpCancelled("已取消");
  Throw("", result);
}

void FtpClient::Throw(const char*, int code) {
  const auto c = static_cast<CURLcode>(code);
  // Prefers libcurl's detailed buffer and otherwise uses the generic text for the code.
  std::string detail = error_[0] ? std::string(error_) : std::string(curl_easy_strerror(c));
  switch (c) {
    // Resolve, connect, timeout and TLS failures all share the network-failure message.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
      throw EFtpError("网络连接失败!（" + detail + "）");
    case CURLE_LOGIN_DENIED:
      throw EFtpError("登录被拒绝（" + detail + "）");
    default:
      throw EFtpError(detail);
  }
}

void FtpClient::Run(const char*) { Perform(nullptr); }

void FtpClient::Connect() {
  Disconnect();
  h_ = new Handles;
  h_->multi = curl_multi_init();
  h_->easy = curl_easy_init();
  if (!h_->multi || !h_->easy) {
    Disconnect();
    throw EFtpError("内存不足");
  }
  // NOBODY on the base URL only logs in and moves no file, and afterwards the server's login
  // directory can be read.
  try {
    Prepare(BaseUrl());
    curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
    Run("login");
    const char* entry = nullptr;
    curl_easy_getinfo(h_->easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    entry_path_ = entry ? entry : "";
    // Set before ChangeDir, which checks it. Any failure, including in ChangeDir, disconnects and
    // rethrows, so Connected() stays false.
    connected_ = true;
    ChangeDir(settings_.directory, true);
  } catch (...) {
    Disconnect();
    throw;
  }
}

void FtpClient::ChangeDir(std::string_view path, bool create) {
  CheckConnected();
  std::string trimmed(path);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= ' ') trimmed.erase(0, 1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= ' ') trimmed.pop_back();
  std::vector<std::string> dirs;
  const bool absolute = !trimmed.empty() && trimmed.front() == '/';
  for (std::size_t start = 0; start <= trimmed.size();) {
    std::size_t slash = trimmed.find('/', start);
    if (slash == std::string::npos) slash = trimmed.size();
    if (slash > start) dirs.push_back(ServerText(std::string_view(trimmed).substr(start, slash - start)));
    start = slash + 1;
  }
  Prepare(DirUrl(dirs, absolute));
  curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
  if (create)
    curl_easy_setopt(h_->easy, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  Run("cwd");
  // The stored directory changes only after the server accepted the CWD, so a failure keeps the
  // old one.
  dirs_ = std::move(dirs);
  absolute_ = absolute;
}

std::int64_t FtpClient::Size(std::string_view remote) {
  CheckConnected();
  Prepare(FileUrl(remote));
  // NOBODY on a file URL makes libcurl ask the server for the size without fetching the file. It
  // stays -1 when no size was obtained.
  curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
  Run("size");
  curl_off_t size = -1;
  curl_easy_getinfo(h_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  if (size < 0) throw EFtpError("服务器没有给出文件的大小");
  return size;
}

void FtpClient::Get(std::string_view remote, const std::filesystem::path& local, unsigned mode) {
  const std::int64_t size = Size(remote);
  const std::filesystem::path folder = local.parent_path().empty() ? "." : local.parent_path();
  // The temporary file sits in the target's folder, so the final rename stays in one filesystem.
  // For example, "out/a.pdf" gets "out/.a.pdf.part-XXXXXX", where mkostemp fills in the X's.
  std::string temp = (folder / ("." + local.filename().string() + ".part-XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) throw EFtpError("无法创建文件 " + local.string() + "：" + std::strerror(errno));
  struct Unlink {
    std::string path;
    bool keep = false;
    ~Unlink() {
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{temp};
  // A size of 0 skips the transfer, and the empty temporary file is renamed into place.
  if (size > 0) {
    Transfer t;
    t.mode = FtpWork::Read;
    t.fd = fd.get();
    t.progress = progress_;
    Prepare(FileUrl(remote));
    curl_easy_setopt(h_->easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
    curl_easy_setopt(h_->easy, CURLOPT_WRITEDATA, &t);
    // WorkBegin is paired with WorkEnd on both the failure and success paths.
    if (progress_) progress_->WorkBegin(FtpWork::Read, size);
    try {
      Perform(&t);
    } catch (...) {
      if (progress_) progress_->WorkEnd();
      if (t.write_failed) throw EFtpError("无法写入文件 " + local.string() + "：" + std::strerror(errno));
      throw;
    }
    if (progress_) progress_->WorkEnd();
    // Catches a transfer that ended cleanly but short.
    if (t.moved != size)
      throw EFtpError("文件传输不完整：收到 " + std::to_string(t.moved) + " 字节，应为 " + std::to_string(size) + " 字节");
  }
  // The chain stops at the first failing step. release() keeps UniqueFd from closing the
  // descriptor a second time, and keep is set only after the rename succeeds.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0 || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0 || ::rename(temp.c_str(), local.c_str()) != 0)
    throw EFtpError("无法写入文件 " + local.string() + "：" + std::strerror(errno));
  cleanup.keep = true;
}

void FtpClient::Put(const std::filesystem::path& local, std::string_view remote) {
  CheckConnected();
  UniqueFd fd(::open(local.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // Only a regular file is sent, and its fstat size is given to libcurl as the upload size.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EFtpError("无法打开文件 " + local.string());
  Transfer t;
  t.mode = FtpWork::Write;
  t.fd = fd.get();
  t.progress = progress_;
  Prepare(FileUrl(remote));
  curl_easy_setopt(h_->easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h_->easy, CURLOPT_READFUNCTION, &Transfer::Read);
  curl_easy_setopt(h_->easy, CURLOPT_READDATA, &t);
  curl_easy_setopt(h_->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  if (progress_) progress_->WorkBegin(FtpWork::Write, st.st_size);
  try {
    Perform(&t);
  } catch (...) {
    if (progress_) progress_->WorkEnd();
    // A failure from Delete itself is swallowed so the original error is what propagates.
    try {
      Delete(remote);  // what reached the server is not the file
    } catch (const EFtpError&) {
    }
    throw;
  }
  if (progress_) progress_->WorkEnd();
}

void FtpClient::Delete(std::string_view remote) {
  CheckConnected();
  const std::string name = ServerText(remote);
  Prepare(DirUrl(dirs_, absolute_));
  // The list stays in h_->commands because libcurl reads it during the perform. It is freed by the
  // next Prepare or by ~Handles.
  h_->commands = curl_slist_append(nullptr, ("DELE " + name).c_str());
  curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
  // DELE runs after libcurl has reached the current directory, and a refusal such as a missing
  // file becomes EFtpError.
  curl_easy_setopt(h_->easy, CURLOPT_POSTQUOTE, h_->commands);
  Run("dele");
}

}  // namespace ftp
