// The allocations the whole process has made so far: every operator new is counted, so that a
// benchmark can report how many its timed frames make.
#pragma once

namespace bench_support {

long AllocationCount();

}  // namespace bench_support
