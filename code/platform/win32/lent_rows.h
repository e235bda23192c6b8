// Threads that a caller of StretchDIBits may lend for a large copy. A software device that
// presents through GDI keeps worker threads of its own; while it presents, the rows of a
// whole-picture copy are spread over them. The pixels are the same either way.
#pragma once

namespace win32 {

// run(self, rows, copy, context) calls copy(context, first, last) for row ranges that together
// cover [0, rows) once each, possibly at the same time on several threads, and returns when
// every call has returned.
struct RowRunner {
  using CopyRows = void (*)(void* context, int first, int last);
  void* self = nullptr;
  void (*run)(void* self, int rows, CopyRows copy, void* context) = nullptr;
};

// Lends `runner` to the StretchDIBits calls this thread makes while the guard lives (not to
// those made from the present hook).
class LendRows {
 public:
  explicit LendRows(const RowRunner* runner);
  ~LendRows();
  LendRows(const LendRows&) = delete;
  LendRows& operator=(const LendRows&) = delete;

 private:
  const RowRunner* previous_;
};

}  // namespace win32
