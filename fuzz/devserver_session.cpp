// Arbitrary bytes, cut into arbitrary reads, into one session of the dev
// server on an in-memory database with a user, an account book and a message.
// Input: byte 0 gives the number n (1 to 16) of read sizes that follow; the
// rest is the stream, fed in reads of those sizes in turn. Each input runs in
// a transaction that is rolled back, so inputs do not see each other's data.
//
// Checked: nothing crashes or leaks, every reply is a whole message by the
// packet form's structure, and a protocol error ends the feeding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "devserver/in_process_host.h"

namespace {

devserver::InProcessHost& Host() {
  static devserver::InProcessHost* host = [] {
    auto* h = new devserver::InProcessHost();
    h->Data().SetUnknownUserCost(devserver::PasswordCost::Named("min"));
    devserver::UserRecord user;
    user.Id = "1001";
    user.Code = "zhang";
    h->Data().AddUser(user, "pw", devserver::PasswordCost::Named("min"));
    h->Data().AddAccBook({"01", "帐套"});
    h->Data().SendMessage("1001", "1001", "s'ub", "content");
    h->Data().Db().Exec(
        "insert into catalogue(moduleCode, windowCode, libName) values(1, 1, 'kwsample');"
        "insert into sync_items values('300407', 'x')");
    h->OnSend = [](devserver::Session&, const std::string& bytes) {
      std::uint64_t length = 0;
      if (bytes.empty() || ParseFrame(bytes.data(), bytes.size(), ~0ull, length) != TvxFrameStatus::Complete ||
          length != bytes.size())
        std::abort();
    };
    return h;
  }();
  return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t n = data[0] % 16 + 1;
  if (size < 1 + n) return 0;
  std::vector<std::size_t> reads(data + 1, data + 1 + n);
  const char* stream = reinterpret_cast<const char*>(data + 1 + n);
  std::size_t left = size - 1 - n;

  devserver::InProcessHost& host = Host();
  host.Data().Db().Exec("begin");
  devserver::Session& session = host.NewSession();
  for (std::size_t i = 0; left > 0; ++i) {
    const std::size_t take = std::min(left, reads[i % n] + 1);
    std::string why;
    if (!session.Feed(std::string_view(stream, take), &why)) break;
    stream += take;
    left -= take;
  }
  host.EndSession(session.Id());
  host.Data().Db().Exec("rollback");
  return 0;
}
