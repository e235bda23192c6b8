// A table from names to values for the sets that every compile reads once per identifier (the
// built-in type names, the standard library's function names, the preprocessor's macros).
//
// Contract: the names' text must outlive the table (the tables hold views into static or owned
// storage). Open addressing over a power of two with a hash of a few instructions a byte: most
// names looked up are not in the table, and a miss costs a hash and a compare or two. Not safe
// to write while another thread reads; the process-wide tables are filled once, before use.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace cg::compiler {

template <typename Value>
class NameTable {
 public:
  // Adds `name`, or gives it the new value when it is there.
  void Set(std::string_view name, Value value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Slot& slot = slots_[Probe(name)];
    if (!slot.used) ++count_;
    slot = Slot{name, value, true};
  }

  // The value of `name`, or null.
  const Value* Find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[Probe(name)];
    return slot.used ? &slot.value : nullptr;
  }

 private:
  struct Slot {
    std::string_view name;
    Value value{};
    bool used = false;
  };

  static uint32_t Hash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }

  // The slot that holds `name`, or the free slot where it would go (there is always one).
  size_t Probe(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(name) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used || slot.name == name) return i;
    }
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (slot.used) slots_[Probe(slot.name)] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace cg::compiler
