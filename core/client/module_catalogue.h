// The core's module catalogue and library loader: the list of desktop modules
// with the user's rights that each login reply carries, looked up by module
// code and by window code, and the module libraries loaded from the
// instance's "csUpdate" folder, each verified against the module keys right
// before it is mapped, with the companion libraries it needs from there.
//
// A catalogue is read whole into a new record set, indexed by both codes
// (the first row of a code wins) and swapped in only when the stream reads,
// so a bad stream keeps the old one. An entry is built from its row the first
// time it is asked for; entries are immutable and shared: a caller keeps its
// entry across a later login.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/client/managers.h"
#include "core/client/module_keys.h"
#include "core/runtime/compress.h"

using TvxModule = TvxModuleInfo;

class TvxModuleCatalogue final : public TvxModuleMgr {
public:
  // Libraries load from instanceDir / "csUpdate", checked with keys.
  TvxModuleCatalogue(std::filesystem::path instanceDir, TModuleKeys keys);
  ~TvxModuleCatalogue() override;

  // "csupdate\<file>" of every module with a right, lower case, once each.
  std::vector<std::string> LoadCatalogue(sys::TMemoryStream& master) override;
  std::shared_ptr<const TvxModule> GetModule(int32_t moduleCode) override;
  std::shared_ptr<const TvxModule> GetModuleByWindow(int32_t windowCode) override;
  bool LoadModuleLib(const std::string& name, TNewClientForm& entry) override;

  // The library file of a catalogue libName: up to its first '.', then "dll"
  // (".dll" added when there is no '.').
  static std::string LibFileName(const std::string& libName);

private:
  class Catalogue;
  struct LoadScratch;
  struct Library {
    void* handle = nullptr;
    TNewClientForm entry = nullptr;
  };

  // The catalogue in force, read without a lock: each thread keeps the one it
  // read last and takes the lock only when a newer one has been published.
  const Catalogue& Current() const;
  void Publish(std::shared_ptr<const Catalogue> next);  // lock_ held
  // The libraries in csUpdate that library needs, and what they need in
  // turn, verify (those mapped already aside).
  bool CompanionsVerify(const std::filesystem::path& library) const;

  const std::filesystem::path updateDir_;
  const TModuleKeys keys_;
  std::mutex loadLock_;
  TvxCompress compress_;                  // under loadLock_
  std::unique_ptr<LoadScratch> scratch_;  // under loadLock_
  mutable std::mutex lock_;
  std::shared_ptr<const Catalogue> catalogue_;
  std::atomic<uint64_t> generation_{0};  // of catalogue_, unique in the process
  std::map<std::string, Library> libs_;  // by lower-case file name
};
