// Common functions of the core: temporary files, environment variables, the
// local address, the computer name, the MAC address and the system's error
// texts. None of them throws.
#pragma once

#include <string>

// Creates a new empty file (mode 0600) whose name begins with prefix, in the
// per-user root (the system's temporary folder when that is unusable), and
// returns its full path; "" when no file could be made. The caller deletes it.
std::string MakeTempFileName(const std::string& prefix);

// Sets a process environment variable (through the environment store).
bool SetEnvText(const std::string& name, const std::string& value);
// The whole value (empty when unset); returns its length in bytes, 0 when the
// variable is not set or empty.
int GetEnvText(const std::string& name, std::string& value);

// The dotted text of the first IPv4 address of host; for "" the computer's
// own address: that of its host name, or, when the name resolves only to a
// loopback address, the first non-loopback IPv4 address of its interfaces.
// "" when the look-up fails.
std::string GetLocalIP(const std::string& host);
// The host name's first label (the part before the first dot); "" on failure.
std::string GetComputerNameText();
// The hardware address of the local interface that owns the IPv4 address, as
// six upper-case hexadecimal pairs joined by "-" ("00-1A-2B-3C-4D-5E"); ""
// for a loopback interface, an address no interface owns, or any failure.
std::string GetMacAddress(const std::string& ip);
// The system's text for an error number (errno values, and the Winsock and
// wait codes the engine reports: 258, 995, 997, 10038, 10053, 10054, 10058 ...).
std::string GetSysErrorText(int code);
