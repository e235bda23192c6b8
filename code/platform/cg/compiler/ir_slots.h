// A list of trivially copyable items that keeps the first few inline: most values lowering
// handles are scalars or vectors, so they need no allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <type_traits>

#include "cg/compiler/ir_builder.h"

namespace cg::compiler::ir {

// `data_` points at the inline bytes until the list outgrows N items and at `heap_` afterwards,
// and element access goes through it. Inline items live in raw storage and are never destroyed one
// by one, which is why T must be trivially copyable.
template <class T, size_t N>
class InlineVector {
  using Slot = T;  // the item type, named for the slots it mostly holds

 public:
  static constexpr size_t kInline = N;
  using iterator = Slot*;
  using const_iterator = const Slot*;

  static_assert(std::is_trivially_copyable_v<T>);
  InlineVector() = default;
  InlineVector(size_t n, const Slot& s) { assign(n, s); }
  InlineVector(std::initializer_list<Slot> list) { assign(list.begin(), list.end()); }
  InlineVector(const Slot* first, const Slot* last) { assign(first, last); }
  InlineVector(const InlineVector& o) { assign(o.begin(), o.end()); }
  // The member initialisers have already made this a valid empty list, so the move assignment can
  // take over.
  InlineVector(InlineVector&& o) noexcept { *this = std::move(o); }
  InlineVector& operator=(const InlineVector& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  InlineVector& operator=(InlineVector&& o) noexcept {
    if (this == &o) return *this;
    // A heap buffer changes hands, but inline items must be copied, as the other list's `data_`
    // points into that object itself. The source ends up empty and usable.
    if (o.heap_) {
      heap_ = std::move(o.heap_);
      data_ = heap_.get();
      capacity_ = o.capacity_;
      size_ = o.size_;
    } else {
      heap_.reset();
      data_ = Inline();
      capacity_ = kInline;
      std::copy(o.data_, o.data_ + o.size_, Inline());
      size_ = o.size_;
    }
    o.heap_.reset();
    o.data_ = o.Inline();
    o.capacity_ = kInline;
    o.size_ = 0;
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Slot& operator[](size_t i) { return data_[i]; }
  const Slot& operator[](size_t i) const { return data_[i]; }
  Slot* begin() { return data_; }
  Slot* end() { return data_ + size_; }
  const Slot* begin() const { return data_; }
  const Slot* end() const { return data_ + size_; }
  Slot& back() { return data_[size_ - 1]; }
  const Slot& back() const { return data_[size_ - 1]; }

  void reserve(size_t n) {
    if (n <= capacity_) return;
    // At least doubling keeps repeated push_back cheap: from 4, asking for 5 gives 8.
    size_t cap = std::max(n, capacity_ * 2);
    auto grown = std::make_unique<Slot[]>(cap);
    // Copy first: replacing `heap_` frees the buffer that `data_` may still point into.
    std::copy(data_, data_ + size_, grown.get());
    heap_ = std::move(grown);
    data_ = heap_.get();
    capacity_ = cap;
  }
  void push_back(const Slot& s) {
    if (size_ == capacity_) reserve(size_ + 1);
    data_[size_++] = s;
  }
  void pop_back() { --size_; }
  void resize(size_t n, const Slot& s = Slot()) {
    reserve(n);
    for (size_t i = size_; i < n; ++i) data_[i] = s;
    size_ = n;
  }
  void assign(size_t n, const Slot& s) {
    // Dropping the old items first makes resize write `s` into every position, not just the new
    // ones.
    size_ = 0;
    resize(n, s);
  }
  void assign(const Slot* first, const Slot* last) {
    const size_t n = static_cast<size_t>(last - first);
    if (n > capacity_) {
      size_ = 0;
      reserve(n);
    }
    std::copy(first, last, data_);
    size_ = n;
  }
  void insert(Slot* at, const Slot* first, const Slot* last) {
    // Only appending is needed.
    (void)at;
    const size_t n = static_cast<size_t>(last - first);
    reserve(size_ + n);
    // The items go at the end whatever `at` was, so callers should pass end().
    std::copy(first, last, data_ + size_);
    size_ += n;
  }

 private:
  Slot* Inline() { return reinterpret_cast<Slot*>(storage_); }

  // Left uninitialised: only the first size_ slots are ever read.
  alignas(Slot) unsigned char storage_[sizeof(Slot) * kInline];
  std::unique_ptr<Slot[]> heap_;
  // Points into this very object, so a memberwise copy would be wrong; the copy and move
  // operations set it themselves.
  Slot* data_ = Inline();
  size_t capacity_ = kInline;
  size_t size_ = 0;
};

using SlotList = InlineVector<Slot, 4>;

}  // namespace cg::compiler::ir
