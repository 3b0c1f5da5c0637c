// Winsock-style error numbers. The core's connection code tests these numbers, so the
// socket layer reports every failure in them: errno values are translated here, once.
#pragma once

#include <string>

namespace io {

constexpr int kErrorSuccess = 0;
constexpr int kWaitTimeout = 258;           // WAIT_TIMEOUT
constexpr int kOperationAborted = 995;      // ERROR_OPERATION_ABORTED: the socket was closed
constexpr int kIoPending = 997;             // WSA_IO_PENDING
constexpr int kWsaInterrupted = 10004;      // WSAEINTR: a wait was cut short by a stop request
constexpr int kWsaNotSocket = 10038;        // WSAENOTSOCK: the socket is closed or was never valid
constexpr int kWsaWouldBlock = 10035;        // WSAEWOULDBLOCK: a connect still under way
constexpr int kWsaConnAborted = 10053;      // WSAECONNABORTED
constexpr int kWsaConnReset = 10054;        // WSAECONNRESET
constexpr int kWsaShutdown = 10058;         // WSAESHUTDOWN: that direction was shut locally
constexpr int kWsaTimedOut = 10060;         // WSAETIMEDOUT
constexpr int kWsaConnRefused = 10061;      // WSAECONNREFUSED
constexpr int kWsaHostNotFound = 11001;     // WSAHOST_NOT_FOUND

// The Winsock number for an errno value; an errno that has no entry in the table is
// returned as 20000 + errno so that it never collides with a number the core tests.
int WinErrorFromErrno(int err);

// A short English text for a number of the table (used in diagnostics).
std::string WinErrorText(int code);

}  // namespace io
