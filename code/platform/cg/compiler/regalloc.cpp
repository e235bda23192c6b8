#include "cg/compiler/regalloc.h"

#include <algorithm>
#include <utility>

namespace cg::compiler {

using namespace ir;

RegisterAssignment AllocateRegisters(const IrProgram& p, const std::vector<uint8_t>* skip) {
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  const size_t n = p.values.size();
  std::vector<uint32_t> start(n, kUnset), end(n, 0);
  std::vector<std::pair<uint32_t, uint32_t>> loops;
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < p.code.size(); ++i) {
    const Inst& inst = p.code[i];
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      if (o.address != kNoValue) {
        start[o.address] = std::min(start[o.address], i);
        end[o.address] = std::max(end[o.address], i);
      }
      if (o.kind != OperandKind::kValue) continue;
      start[o.index] = std::min(start[o.index], i);
      end[o.index] = std::max(end[o.index], i);
    }
    if (IsArithmetic(inst.op) && inst.dst != kNoValue) {
      start[inst.dst] = std::min(start[inst.dst], i);
      end[inst.dst] = std::max(end[inst.dst], i);
    }
    if (inst.op == IrOp::kRep) open.push_back(i);
    if (inst.op == IrOp::kEndRep && !open.empty()) {
      loops.emplace_back(open.back(), i);  // inner loops close first
      open.pop_back();
    }
  }
  for (const auto& [s, e] : loops)
    for (size_t v = 0; v < n; ++v)
      if (start[v] != kUnset && start[v] < s && end[v] >= s && end[v] < e) end[v] = e;

  std::vector<uint32_t> order;
  order.reserve(n);
  for (uint32_t v = 0; v < n; ++v)
    if (start[v] != kUnset && !(skip && (*skip)[v])) order.push_back(v);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return start[a] != start[b] ? start[a] < start[b] : a < b;
  });
  RegisterAssignment out;
  out.reg.assign(n, -1);
  std::vector<uint32_t> busy_until;  // per register: the last instruction it is live at
  std::vector<bool> busy;
  busy_until.reserve(32);  // the registers a shader model 3 program has
  busy.reserve(32);
  uint32_t in_use = 0;
  for (uint32_t v : order) {
    int chosen = -1;
    for (size_t r = 0; r < busy.size(); ++r) {
      if (busy[r] && busy_until[r] < start[v]) {
        busy[r] = false;
        --in_use;
      }
      if (!busy[r] && chosen < 0) chosen = static_cast<int>(r);
    }
    if (chosen < 0) {
      chosen = static_cast<int>(busy.size());
      busy.push_back(false);
      busy_until.push_back(0);
    }
    busy[chosen] = true;
    busy_until[chosen] = end[v];
    ++in_use;
    out.reg[v] = static_cast<int16_t>(chosen);
    if (busy.size() > out.count) {
      out.count = static_cast<uint32_t>(busy.size());
      out.peak_instruction = start[v];
    }
  }
  return out;
}

}  // namespace cg::compiler
