/*
 * Carries out the FTP attachment object's calls. Each of Download, Upload, Open and Delete refuses
 * a call that arrives while another is running, checks the id and name it was given, and connects
 * when needed. Where a file dialog applies it asks the user, and only then sends a command through
 * the client. A failure clears the three properties, shows a box and answers 0; a cancel clears
 * them and answers 0 without a box. Open fetches into a private folder and hands the file to the
 * configured opener.
 */
#include "tools/automation/kw_ftp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/runtime/guid_text.h"
#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/base/text.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/win/process.h"
#include "tools/automation/ftp_forms.h"
#include "tools/controls/vx_edit.h"

namespace {

constexpr const char* kSettingsKey = "SOFTWARE\\Vessaest\\KwFtp";
constexpr const char* kBusy = "正在传输文件，请等当前的传输结束";

// A box of the application: no icon, the application's title.
void AppBox(const std::string& text) {
  // The Application check lets a box be shown even without an application object, with an empty
  // title.
  vcl::MessageBox(text, vcl::Application ? vcl::Application->Title : std::string(), vcl::MB_OK);
}
void ErrorBox(const std::string& text) { vcl::MessageBox(text, "系统错误", vcl::MB_ICONERROR); }

// Splits on any comma, semicolon or space, then trims and lower-cases each item, drops one leading
// dot and skips empty items: "PDF; .Doc,,txt" gives pdf, doc and txt.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // The <= lets the item after the last separator be taken; an empty text gives one empty item,
  // which is dropped.
  while (start <= text.size()) {
    std::size_t comma = text.find_first_of(",; ", start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = sys::LowerCase(sys::Trim(text.substr(start, comma - start)));
    if (!item.empty() && item[0] == '.') item.erase(0, 1);
    if (!item.empty()) items.push_back(item);
    start = comma + 1;
  }
  return items;
}

// Sets a flag for a scope: a call that arrives while a transfer keeps the
// message loop running finds it set and is refused.
class BusyScope {
 public:
  explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

std::vector<std::string> KwFtpSettings::DefaultOpenTypes() {
  return {"pdf", "txt", "csv", "log", "rtf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp",
          "wps", "et",  "dps", "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "zip", "rar",
          "7z",  "gz",  "tgz", "tar", "bz2", "xz"};
}

KwFtpSettings KwFtpSettings::Load() {
  KwFtpSettings s;
  s.openTypes = DefaultOpenTypes();
  sys::TRegistry reg(sys::HKEY_CURRENT_USER);
  // With no key, the defaults stand, including the default open types.
  if (!reg.OpenKeyReadOnly(kSettingsKey)) return s;
  auto text = [&](const char* name, std::string& value) {
    if (reg.ValueExists(name)) value = reg.ReadString(name);
  };
  auto number = [&](const char* name, int& value) {
    if (reg.ValueExists(name)) value = reg.ReadInteger(name);
  };
  int tls = 0;
  number("UseTls", tls);
  s.useTls = tls != 0;
  text("CaFile", s.caFile);
  std::string page;
  text("CodePage", page);
  // Either spelling, in any case, selects UTF-8; any other value, or none, leaves GBK.
  if (sys::SameText(page, "UTF-8") || sys::SameText(page, "UTF8")) s.codePage = ftpnames::ServerCodePage::Utf8;
  std::string types;
  text("OpenTypes", types);
  // A stored OpenTypes value replaces the default list even when it is empty, and an empty list
  // lets no extension through ShellOpenFile.
  if (reg.ValueExists("OpenTypes")) s.openTypes = SplitList(types);
  text("Opener", s.opener);
  number("ConnectTimeout", s.connectTimeoutSec);
  number("ResponseTimeout", s.responseTimeoutSec);
  return s;
}

// The struct's own default leaves openTypes empty, so the list is set here for calls made before
// Initialize loads the settings.
TKwFtpImpl::TKwFtpImpl() : progress_(std::make_unique<KwFtpProgress>()) {
  vcl::uiscript::InstallFromEnvironment();
  settings_.openTypes = KwFtpSettings::DefaultOpenTypes();
  client_.SetProgress(progress_.get());
}

// The client holds a raw pointer to the progress object; it is cleared before either member is
// destroyed.
TKwFtpImpl::~TKwFtpImpl() { client_.SetProgress(nullptr); }

int TKwFtpImpl::ProgressWindowsShown() const { return progress_->WindowsShown(); }
TfrmWait* TKwFtpImpl::ProgressWindow() const { return progress_->Window(); }

void TKwFtpImpl::ClearFields() {
  attachId_.clear();
  attachName_.clear();
  fileName_.clear();
}

int TKwFtpImpl::Fail(const char* prefix, const std::string& message) {
  ClearFields();
  AppBox(prefix + message);
  return 0;
}

int TKwFtpImpl::Cancelled() {
  ClearFields();
  return 0;
}

void TKwFtpImpl::Initialize(const std::string& host, int port, bool passive, const std::string& user,
                            const std::string& password, const std::string& dir) {
  // A nested call reports through ErrorBox but, unlike Fail, leaves the three properties as they
  // are.
  if (busy_) {
    ErrorBox(std::string("初始化错误：") + kBusy);
    return;
  }
  BusyScope busy(busy_);
  try {
    // User, password and directory travel in commands, so each is refused on CR, LF or NUL before
    // any connection, with its label placed ahead of the refusal text.
    for (const auto& [what, text] : {std::pair{"用户名", &user}, {"密码", &password}, {"目录", &dir}})
      if (auto refusal = ftpnames::CheckCommandText(*text)) throw sys::Exception(std::string(what) + *refusal);
    if (port < 1 || port > 65535) throw sys::Exception("端口无效：" + std::to_string(port));
    // Read again on each Initialize, so a changed registry value takes effect at the next one;
    // UseSettings stops this.
    if (!fixedSettings_) settings_ = KwFtpSettings::Load();
    client_.Disconnect();
    ftp::FtpSettings& s = client_.Settings();
    s.user = user;
    s.password = password;
    s.host = host;
    s.passive = passive;
    s.port = port;
    s.directory = dir;
    s.useTls = settings_.useTls;
    s.caFile = settings_.caFile;
    s.codePage = settings_.codePage;
    s.connectTimeoutSec = settings_.connectTimeoutSec;
    s.responseTimeoutSec = settings_.responseTimeoutSec;
    client_.Connect();
  } catch (const std::exception& e) {
    ErrorBox(std::string("初始化错误：") + e.what());
  } catch (...) {
    ErrorBox("初始化错误：未知错误。");
  }
}

// Connects with whatever settings the client holds from the last Initialize; on failure, Fail has
// already cleared the fields and shown the box.
bool TKwFtpImpl::EnsureConnected(const char* prefix) {
  if (client_.Connected()) return true;
  try {
    client_.Connect();
    return true;
  } catch (const std::exception& e) {
    Fail(prefix, e.what());
    return false;
  }
}

bool TKwFtpImpl::Begin(const char* prefix, const std::string& attach_id, const std::string& file_name,
                       Remote& remote) {
  // Only the name part is used: "C:\docs\报告.pdf" yields "报告.pdf", and the remote parts become
  // "报告", the id and ".pdf".
  const std::string part = ftpnames::NamePart(file_name);
  remote = {ftpnames::AttachNameOf(part), attach_id, ftpnames::ExtensionOf(part)};
  std::optional<std::string> refusal;
  // The checks run in order and keep the first refusal: the id's shape, then the name part, then
  // its attachment name, which is empty for ".pdf" and so is refused with the whole part in the
  // message.
  if (!ftpnames::IsUuidText(attach_id)) refusal = "附件编号无效";
  else if ((refusal = ftpnames::CheckFileName(part))) {
  } else if (ftpnames::CheckFileName(remote.attach_name)) refusal = "附件名称无效：" + part;
  if (refusal) {
    Fail(prefix, *refusal);
    return false;
  }
  // The properties are set only after every check and the connection succeed.
  if (!EnsureConnected(prefix)) return false;
  fileName_ = part;
  attachName_ = remote.attach_name;
  attachId_ = attach_id;
  return true;
}

int TKwFtpImpl::Download(const std::string& attach_id, const std::string& file_name) {
  const char* prefix = "下载文件错误：";
  if (busy_) return Fail(prefix, kBusy);
  BusyScope busy(busy_);
  Remote r;
  if (!Begin(prefix, attach_id, file_name, r)) return 0;
  try {
    vcl::TSaveDialog dialog(nullptr);
    dialog.FileName = fileName_;
    // DefaultExt drops the dot, and the filter offers the extension itself, then all files: for
    // ".pdf" the pattern is "*.pdf".
    dialog.DefaultExt = r.extension.empty() ? std::string() : r.extension.substr(1);
    dialog.Filter = "文件类型：(" + r.extension + ")文件|*" + r.extension + "|文件类型：所有文件|*.*";
    dialog.Options |= vcl::ofOverwritePrompt;
    if (!dialog.Execute()) return Cancelled();
    // From here on, FileName is the full local path the user chose, not the name that was passed.
    fileName_ = dialog.FileName;
    client_.Get(ftpnames::RemoteName(r.attach_name, r.id, r.extension), fileName_);
    return 1;
  } catch (const ftp::EFtpCancelled&) {
    return Cancelled();
  } catch (const std::exception& e) {
    return Fail(prefix, e.what());
  }
}

int TKwFtpImpl::Upload() {
  const char* prefix = "上传文件错误：";
  if (busy_) return Fail(prefix, kBusy);
  BusyScope busy(busy_);
  // The connection is made before any dialog, so the user is not asked for a file that cannot be
  // sent.
  if (!EnsureConnected(prefix)) return 0;
  try {
    vcl::TOpenDialog dialog(nullptr);
    dialog.Options |= vcl::ofFileMustExist;
    if (!dialog.Execute()) return Cancelled();
    const std::string local = dialog.FileName;
    const std::string part = ftpnames::NamePart(local);
    if (auto refusal = ftpnames::CheckFileName(part)) return Fail(prefix, *refusal);
    // The first-dot stem becomes the suggested attachment name and the last-dot extension is kept:
    // "说明.final.pdf" suggests "说明" and keeps ".pdf".
    const std::string extension = ftpnames::ExtensionOf(part);
    fileName_ = part;
    attachName_ = ftpnames::AttachNameOf(part);
    TfrmAttachName names(nullptr);
    names.seAttachName->SetCaption(attachName_);
    if (names.ShowModal() != vcl::mrOk) return Cancelled();
    // The typed name replaces the stem: with "报告" the remote name becomes "报告" + id + ".pdf", and
    // FileName becomes "报告.pdf".
    const std::string name = names.AttachName();
    const std::string id = NewGuidText();
    // The generated id must pass the same shape check as a passed one, since it becomes part of
    // the remote name.
    if (!ftpnames::IsUuidText(id)) return Fail(prefix, "无法生成附件编号");
    attachId_ = id;
    attachName_ = name;
    fileName_ = name + extension;
    client_.Put(local, ftpnames::RemoteName(name, id, extension));
    return 1;
  } catch (const ftp::EFtpCancelled&) {
    return Cancelled();
  } catch (const std::exception& e) {
    return Fail(prefix, e.what());
  }
}

const std::filesystem::path& TKwFtpImpl::OpenFolder() {
  if (openFolder_.empty()) {
    const std::filesystem::path base = sys::EnsurePrivateFolder(sys::UserRoot() / "attachments");
    // The opened files outlive the object (a viewer reads them after Open
    // returns); folders of earlier objects go once they are a day old.
    std::error_code ignored;
    const auto day_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    // Errors go into ignored, so a folder that cannot be listed or removed does not stop Open.
    for (const auto& entry : std::filesystem::directory_iterator(base, ignored))
      if (entry.path().filename().string().rfind("open-", 0) == 0 && entry.last_write_time(ignored) < day_ago)
        std::filesystem::remove_all(entry.path(), ignored);
    std::string pattern = (base / "open-XXXXXX").string();
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder; the
    // filled-in pattern becomes the folder's path.
    if (!::mkdtemp(pattern.data())) throw sys::EPathError("无法创建附件文件夹");
    openFolder_ = pattern;
  }
  return openFolder_;
}

int TKwFtpImpl::Open(const std::string& attach_id, const std::string& file_name) {
  const char* prefix = "打开文件错误：";
  // Open reports through ErrorBox, titled as a system error, where the other calls use Fail and
  // the application's box.
  auto fail = [&](const std::string& message) {
    ClearFields();
    ErrorBox(prefix + message);
    return 0;
  };
  if (busy_) return fail(kBusy);
  BusyScope busy(busy_);
  const std::string part = ftpnames::NamePart(file_name);
  Remote r{ftpnames::AttachNameOf(part), attach_id, ftpnames::ExtensionOf(part)};
  // The same checks as Begin, in the same order, but reported through fail.
  if (!ftpnames::IsUuidText(attach_id)) return fail("附件编号无效");
  if (auto refusal = ftpnames::CheckFileName(part)) return fail(*refusal);
  if (ftpnames::CheckFileName(r.attach_name)) return fail("附件名称无效：" + part);
  if (!client_.Connected()) {
    try {
      client_.Connect();
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  try {
    attachName_ = r.attach_name;
    attachId_ = attach_id;
    // The local file is the name part inside this object's open folder, and FileName becomes that
    // full path.
    const std::filesystem::path local = OpenFolder() / part;
    fileName_ = local.string();
    client_.Get(ftpnames::RemoteName(r.attach_name, r.id, r.extension), local, 0600);
    if (std::filesystem::exists(local)) ShellOpenFile(local);
    return 1;
  } catch (const ftp::EFtpCancelled&) {
    return Cancelled();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

void TKwFtpImpl::ShellOpenFile(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow a link, so a symbolic link or any other entry that is not a regular file
  // is refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    AppBox("指定文件不存在!");
    return;
  }
  // Lower-cased and stripped of its dot to match openTypes: "Report.PDF" gives "pdf".
  std::string extension = sys::LowerCase(ftpnames::ExtensionOf(path.filename().string()));
  if (!extension.empty()) extension.erase(0, 1);
  const bool allowed = std::find(settings_.openTypes.begin(), settings_.openTypes.end(), extension) !=
                       settings_.openTypes.end();
  win::PROCESS_INFORMATION pi;
  // Refused when the extension is not listed, any execute bit is set, no opener is configured, or
  // the opener cannot be started; the path is the opener's only argument.
  if (!allowed || (st.st_mode & 0111) != 0 || settings_.opener.empty() ||
      !win::CreateProcess(settings_.opener, {path.string()}, std::nullopt, "", pi)) {
    AppBox("指定文件无法打开!");
    return;
  }
  win::CloseHandle(pi.hProcess);  // nothing waits for the opener
}

int TKwFtpImpl::Delete(const std::string& attach_id, const std::string& file_name) {
  const char* prefix = "删除文件错误：";
  if (busy_) return Fail(prefix, kBusy);
  BusyScope busy(busy_);
  Remote r;
  if (!Begin(prefix, attach_id, file_name, r)) return 0;
  try {
    client_.Delete(ftpnames::RemoteName(r.attach_name, r.id, r.extension));
    return 1;
  } catch (const std::exception& e) {
    return Fail(prefix, e.what());
  }
}

void TKwFtpImpl::Close() {
  // Ignored while a call is in progress, so the connection of a running transfer is not dropped.
  if (busy_) return;
  client_.Disconnect();
  client_.WipePassword();
}
