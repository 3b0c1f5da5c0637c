/*
 * Translates errno values into the Winsock-style numbers the core tests and gives each number a
 * short text, both by a linear search of one table. An errno with no row becomes 20000 + errno,
 * which WinErrorText turns back into the system's own message.
 */
#include "platform/io/error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace io {
namespace {

// One row of the table: an errno value, the Winsock number it becomes, and that number's text.
struct ErrorEntry {
  int Errno;
  int Win;
  const char* Text;
};

// The one table of translations. EPIPE means the peer is gone: a send on a socket
// whose write side this process shut is refused before it reaches the system.
constexpr ErrorEntry kTable[] = {
    {ECONNABORTED, kWsaConnAborted, "An established connection was aborted."},
    {ECONNRESET, kWsaConnReset, "An existing connection was forcibly closed by the remote host."},
    {EPIPE, kWsaConnReset, "An existing connection was forcibly closed by the remote host."},
    {ESHUTDOWN, kWsaShutdown, "The socket has been shut down."},
    {EBADF, kWsaNotSocket, "An operation was attempted on something that is not a socket."},
    {ENOTSOCK, kWsaNotSocket, "An operation was attempted on something that is not a socket."},
    {ETIMEDOUT, kWsaTimedOut, "The connection attempt timed out."},
    {ECONNREFUSED, kWsaConnRefused, "The connection was refused."},
    {EHOSTUNREACH, 10065, "No route to the host."},
    {ENETUNREACH, 10051, "The network is unreachable."},
    {ENETDOWN, 10050, "The network is down."},
    {EADDRINUSE, 10048, "The address is already in use."},
    {EADDRNOTAVAIL, 10049, "The address is not available."},
    {EINTR, kWsaInterrupted, "The operation was interrupted."},
    {EINPROGRESS, kIoPending, "The operation is in progress."},
    {EAGAIN, 10035, "The operation would block."},
    {ECANCELED, kOperationAborted, "The operation was aborted because the socket was closed."},
    {ETIME, kWaitTimeout, "The wait timed out."},
    {ENOBUFS, 10055, "No buffer space is available."},
    {EMFILE, 10024, "Too many open sockets."},
};

}  // namespace

int WinErrorFromErrno(int err) {
  if (err == 0) return 0;
  // The table lists only EAGAIN, so EWOULDBLOCK is folded into it; where the two are equal this
  // changes nothing.
  if (err == EWOULDBLOCK) err = EAGAIN;
  for (const ErrorEntry& e : kTable)
    if (e.Errno == err) return e.Win;
  // An unmatched errno of 5 returns 20005.
  return 20000 + err;
}

std::string WinErrorText(int code) {
  if (code == 0) return "The operation completed successfully.";
  // Host-not-found has no errno row, so it is tested apart.
  if (code == kWsaHostNotFound) return "The host name could not be found.";
  // Several errno rows share a Winsock number; the first row found supplies the text.
  for (const ErrorEntry& e : kTable)
    if (e.Win == code) return e.Text;
  // 20005 gives the system text for errno 5.
  if (code > 20000) {
    char buf[256];
    return strerror_r(code - 20000, buf, sizeof buf);
  }
  return "Unknown error " + std::to_string(code) + ".";
}

}  // namespace io
