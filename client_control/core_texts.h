// The texts the control hands the core with WM_COPYDATA: one field a line,
// CR LF between lines, in GBK bytes. A text argument that would break the
// line structure, or that GBK cannot hold, is refused before anything is
// stored or sent.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/exception.h"

// The refusal of a page's argument; its message names the argument.
class EKwBSArgument : public sys::Exception {
public:
  using sys::Exception::Exception;
};

// cdInit: host, same-host flag, port, FTP port, URL postfix (no final CR LF).
std::string MakeInitText(std::string_view webHost, unsigned sameHost, unsigned port, unsigned ftpPort,
                         std::string_view urlPostfix);
// cdAddHost: host, port, FTP host, FTP port, web-application URL.
std::string MakeAddHostText(std::string_view host, unsigned port, std::string_view ftpHost, unsigned ftpPort,
                            std::string_view url);
// cdLogin: login code, password, account-book id.
std::string MakeLoginText(std::string_view loginCode, std::string_view password, std::string_view accountId);
// cdShowForm: module code, parameter, modal flag, edit flag, each followed by
// CR LF. The parameter may hold TABs (modules read tab-separated values).
std::string MakeShowFormText(int moduleCode, std::string_view param, int modal, int edit);
// The same into text, whose room is used again (a page may send large
// parameters often).
void MakeShowFormText(std::string& text, int moduleCode, std::string_view param, int modal, int edit);

// Overwrites the text's bytes before it is emptied: credentials do not
// linger in freed memory.
void WipeText(std::string& text);
