#pragma once
// A typed key/value store with the shape of the current user's registry hive:
// keys addressed by backslash paths ("\Software\Tidewell\Gleaner"), values of
// type REG_DWORD, REG_SZ or REG_EXPAND_SZ (other types are kept as raw bytes).
// Key and value names compare without regard to ASCII letter case.
//
// Nothing throws out of a store: every operation reports failure by its result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gleaner {

// Registry type codes, by their numeric values.
enum class RegType : uint32_t {
  None = 0,
  Sz = 1,
  ExpandSz = 2,
  Binary = 3,
  Dword = 4,
};

struct RegValue {
  RegType type = RegType::None;
  uint32_t dword = 0;          // Dword
  std::string text;            // Sz, ExpandSz: UTF-8 (bytes that are not UTF-8 are kept as they are)
  std::vector<uint8_t> raw;    // any other type: the data bytes

  static RegValue Dword(uint32_t v) { RegValue r; r.type = RegType::Dword; r.dword = v; return r; }
  static RegValue Sz(std::string s) { RegValue r; r.type = RegType::Sz; r.text = std::move(s); return r; }
  static RegValue ExpandSz(std::string s) {
    RegValue r; r.type = RegType::ExpandSz; r.text = std::move(s); return r;
  }
  bool IsText() const { return type == RegType::Sz || type == RegType::ExpandSz; }
  bool operator==(const RegValue&) const = default;
};

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  // Creates the key and any missing parents; true when it exists afterwards.
  virtual bool CreateKey(std::string_view key) = 0;
  virtual bool KeyExists(std::string_view key) = 0;
  // The value with its type; nullopt when the key or the value is missing.
  virtual std::optional<RegValue> ReadValue(std::string_view key, std::string_view name) = 0;
  // Writes into an existing key only (create it first); false when refused.
  virtual bool WriteValue(std::string_view key, std::string_view name, const RegValue& value) = 0;
  // True when the value is gone afterwards (also when it never existed).
  virtual bool DeleteValue(std::string_view key, std::string_view name) = 0;
  // Deletes the key with all its subkeys; true when it is gone afterwards.
  virtual bool DeleteKey(std::string_view key) = 0;
  virtual std::vector<std::string> SubKeyNames(std::string_view key) = 0;
  virtual std::vector<std::string> ValueNames(std::string_view key) = 0;

  // Groups changes so that a store that persists as a whole writes once.
  // Updates nest; the outermost EndUpdate persists and tells whether every
  // change of the group was stored. A group that fails leaves no change.
  virtual void BeginUpdate() = 0;
  virtual bool EndUpdate() = 0;
};

// Scope guard for BeginUpdate/EndUpdate.
class RegistryUpdate {
 public:
  explicit RegistryUpdate(RegistryStore& store) : store_(store) { store_.BeginUpdate(); }
  ~RegistryUpdate() { Commit(); }
  RegistryUpdate(const RegistryUpdate&) = delete;
  RegistryUpdate& operator=(const RegistryUpdate&) = delete;
  bool Commit() {
    if (!done_) { done_ = true; ok_ = store_.EndUpdate(); }
    return ok_;
  }

 private:
  RegistryStore& store_;
  bool done_ = false;
  bool ok_ = false;
};

// The current user's store, created on first use (the per-user file under the
// configuration folder). SetUserStore replaces it, for tests and other back
// ends; passing nullptr makes the next call create the default store again.
RegistryStore& UserStore();
void SetUserStore(std::unique_ptr<RegistryStore> store);

}  // namespace gleaner
