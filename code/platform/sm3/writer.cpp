#include "sm3/writer.h"

#include <algorithm>
#include <cstring>

namespace sm3 {

size_t EncodeParameters(const Instruction& ins, std::span<uint32_t, 15> out) {
  size_t n = 0;
  auto put = [&](uint32_t token) {
    if (n < out.size()) out[n++] = token;
  };
  auto put_dest = [&](const DestParam& d) {
    put(EncodeDest(d));
    if (d.relative) put(EncodeRelative(d.address));
  };
  auto put_source = [&](const SourceParam& s) {
    put(EncodeSource(s));
    if (s.relative) put(EncodeRelative(s.address));
  };

  if (ins.opcode == Opcode::kDcl) {
    put(ins.dst.type == RegisterType::kSampler ? EncodeDclSampler(ins.texture_type)
                                               : EncodeDclUsage(ins.usage, ins.usage_index));
    put_dest(ins.dst);
    return n;
  }
  if (ins.dst_count > 0) put_dest(ins.dst);
  // As the reader: definitions have no predicate token even when the bit is set.
  const bool definition = ins.opcode == Opcode::kDef || ins.opcode == Opcode::kDefi ||
                          ins.opcode == Opcode::kDefb;
  if (ins.predicated && !definition) put_source(ins.predicate);
  for (uint8_t i = 0; i < ins.src_count && i < ins.src.size(); ++i) put_source(ins.src[i]);
  for (uint8_t i = 0; i < ins.imm_count && i < ins.imm.size(); ++i) put(ins.imm[i]);
  return n;
}

Writer::Writer(Version version) : version_(version) {
  tokens_.reserve(256);  // most programs fit; the rest grow from there
  tokens_.push_back(EncodeVersion(version));
}

void Writer::Add(const Instruction& ins) {
  std::array<uint32_t, 15> params{};
  const size_t n = EncodeParameters(ins, params);
  InstructionToken head;
  head.opcode = static_cast<uint16_t>(ins.opcode);
  head.control = ins.control;
  head.length = static_cast<uint8_t>(n);
  head.predicated = ins.predicated;
  head.coissue = ins.coissue;
  tokens_.push_back(EncodeInstruction(head));
  tokens_.insert(tokens_.end(), params.begin(), params.begin() + static_cast<ptrdiff_t>(n));
}

void Writer::Comment(std::span<const uint32_t> data) {
  const size_t length = std::min<size_t>(data.size(), kMaxCommentLength);
  tokens_.push_back(EncodeComment(static_cast<uint32_t>(length)));
  tokens_.insert(tokens_.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
}

void Writer::Comment(std::string_view text) {
  std::vector<uint32_t> data((text.size() + 3) / 4, 0);
  if (!text.empty()) std::memcpy(data.data(), text.data(), text.size());
  Comment(std::span<const uint32_t>(data));
}

std::vector<uint32_t> Writer::Finish() {
  tokens_.push_back(kEndToken);
  std::vector<uint32_t> out = std::move(tokens_);
  tokens_.clear();
  return out;
}

}  // namespace sm3
