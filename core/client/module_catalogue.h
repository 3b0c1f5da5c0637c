// The core's module catalogue and library loader: the list of desktop modules
// with the user's rights that each login reply carries, looked up by module
// code and by window code, and the module libraries loaded from the
// instance's "csUpdate" folder, each verified against the module keys right
// before it is mapped, with the companion libraries it needs from there.
//
// A catalogue is parsed whole into a new table and swapped in only when the
// stream reads, so a bad stream keeps the old one. Entries are immutable and
// shared: a caller keeps its entry across a later login.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/client/managers.h"
#include "core/client/module_keys.h"

using TvxModule = TvxModuleInfo;

class TvxModuleCatalogue final : public TvxModuleMgr {
public:
  // Libraries load from instanceDir / "csUpdate", checked with keys.
  TvxModuleCatalogue(std::filesystem::path instanceDir, TModuleKeys keys);

  // "csupdate\<file>" of every module with a right, lower case, once each.
  std::vector<std::string> LoadCatalogue(sys::TMemoryStream& master) override;
  std::shared_ptr<const TvxModule> GetModule(int32_t moduleCode) override;
  std::shared_ptr<const TvxModule> GetModuleByWindow(int32_t windowCode) override;
  bool LoadModuleLib(const std::string& name, TNewClientForm& entry) override;

  // The library file of a catalogue libName: up to its first '.', then "dll"
  // (".dll" added when there is no '.').
  static std::string LibFileName(const std::string& libName);

private:
  // The libraries in csUpdate that library needs, and what they need in
  // turn, verify (those mapped already aside).
  bool CompanionsVerify(const std::filesystem::path& library) const;

  struct Catalogue {
    std::vector<std::shared_ptr<const TvxModule>> modules;
    std::unordered_map<int32_t, std::shared_ptr<const TvxModule>> byCode, byWindow;  // first row wins
  };
  struct Library {
    void* handle = nullptr;
    TNewClientForm entry = nullptr;
  };

  const std::filesystem::path updateDir_;
  const TModuleKeys keys_;
  std::mutex lock_;
  std::shared_ptr<const Catalogue> catalogue_;
  std::map<std::string, Library> libs_;  // by lower-case file name
};
