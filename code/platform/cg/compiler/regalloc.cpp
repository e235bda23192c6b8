#include "cg/compiler/regalloc.h"

#include <algorithm>
#include <utility>

namespace cg::compiler {

using namespace ir;

RegisterAssignment AllocateRegisters(const IrProgram& p, const std::vector<uint8_t>* skip) {
  constexpr uint32_t kUnset = 0xFFFFFFFFu;
  const size_t n = p.values.size();
  struct Live {
    uint32_t start = kUnset;  // first instruction that writes or reads the value
    uint32_t end = 0;         // last instruction it is live at
  };
  std::vector<Live> live(n);
  std::vector<std::pair<uint32_t, uint32_t>> loops;
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < p.code.size(); ++i) {
    const Inst& inst = p.code[i];
    for (int s = 0; s < inst.src_count; ++s) {
      const Operand& o = inst.src[s];
      if (o.address != kNoValue) {
        live[o.address].start = std::min(live[o.address].start, i);
        live[o.address].end = std::max(live[o.address].end, i);
      }
      if (o.kind != OperandKind::kValue) continue;
      live[o.index].start = std::min(live[o.index].start, i);
      live[o.index].end = std::max(live[o.index].end, i);
    }
    if (IsArithmetic(inst.op) && inst.dst != kNoValue) {
      live[inst.dst].start = std::min(live[inst.dst].start, i);
      live[inst.dst].end = std::max(live[inst.dst].end, i);
    }
    if (inst.op == IrOp::kRep) open.push_back(i);
    if (inst.op == IrOp::kEndRep && !open.empty()) {
      loops.emplace_back(open.back(), i);  // inner loops close first
      open.pop_back();
    }
  }
  for (const auto& [s, e] : loops)
    for (Live& l : live)
      if (l.start != kUnset && l.start < s && l.end >= s && l.end < e) l.end = e;

  std::vector<uint32_t> order;
  order.reserve(n);
  for (uint32_t v = 0; v < n; ++v)
    if (live[v].start != kUnset && !(skip && (*skip)[v])) order.push_back(v);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return live[a].start != live[b].start ? live[a].start < live[b].start : a < b;
  });
  RegisterAssignment out;
  out.reg.assign(n, -1);
  struct Held {
    bool busy = false;
    uint32_t until = 0;  // the last instruction it is live at
  };
  std::vector<Held> regs;  // per register
  regs.reserve(32);        // the registers a shader model 3 program has
  uint32_t in_use = 0;
  for (uint32_t v : order) {
    int chosen = -1;
    for (size_t r = 0; r < regs.size(); ++r) {
      if (regs[r].busy && regs[r].until < live[v].start) {
        regs[r].busy = false;
        --in_use;
      }
      if (!regs[r].busy && chosen < 0) chosen = static_cast<int>(r);
    }
    if (chosen < 0) {
      chosen = static_cast<int>(regs.size());
      regs.push_back(Held{});
    }
    regs[chosen] = Held{true, live[v].end};
    ++in_use;
    out.reg[v] = static_cast<int16_t>(chosen);
    if (regs.size() > out.count) {
      out.count = static_cast<uint32_t>(regs.size());
      out.peak_instruction = live[v].start;
    }
  }
  return out;
}

}  // namespace cg::compiler
