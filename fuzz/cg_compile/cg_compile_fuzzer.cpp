// Any bytes as a Cg program, compiled to bytecode. Every program that compiles must be accepted
// by the device's validator and decoder, and must end within the executed-instruction limit
// when run; a failed compile must say why. The first byte picks the profile and the entry;
// with its bit 3 set the rest is not source text but choices that build a well-formed program
// (expressions, library calls, branches, loops, array reads), so code generation sees many
// programs that pass the front end. A seed of source text picks by its first character too:
// a space makes a vertex program with main_vs, a letter with bit 0 set and bit 3 clear ('u'
// of uniform, 'a', 'e', 'q') a pixel program with main_ps, '#' a pixel program with main; a
// tab or a '/' has bit 3 set and would be read as choices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "cg/compiler/compile.h"
#include "cg/compiler/file_system.h"
#include "d3d9/shader/executor.h"
#include "d3d9/shader/program.h"

namespace {

// Builds a program from choices; runs out of choices gracefully (every choice reads 0 then).
class ProgramBuilder {
 public:
  ProgramBuilder(const uint8_t* data, size_t size, bool pixel) : data_(data), size_(size), pixel_(pixel) {}

  std::string Build() {
    std::string body;
    const int statements = 1 + Next() % 8;
    for (int i = 0; i < statements; ++i) body += Statement(0);
    std::string head = "float4 b; float4x4 m; float4 arr[4]; float n; sampler2D t;\n"
                       "float4 helper(float4 v, out float w) { w = v.x * 2; if (v.y > 0.5) return v.wzyx; return v * w; }\n";
    head += pixel_ ? "float4 main(float4 a : TEXCOORD0, float4 c : COLOR0) : COLOR {\n"
                   : "float4 main(float4 a : POSITION, float4 c : TEXCOORD0) : POSITION {\n";
    return head + "  float4 r = a; float s = a.w; float w = 0;\n" + body + "  return r + s;\n}\n";
  }

 private:
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Num() { return std::to_string(static_cast<int>(Next() % 16) - 4) + "." + std::to_string(Next() % 10); }

  std::string Expr1(int depth) {
    const int pick = depth > 3 ? Next() % 4 : Next() % 11;
    switch (pick) {
      case 0: return "s";
      case 1: return "a.x";
      case 2: return "r.y";
      case 3: return Num();
      case 4: return "dot(" + Expr4(depth + 1) + ", " + Expr4(depth + 1) + ")";
      case 5: return "length(" + Expr4(depth + 1) + ".xyz)";
      case 6: return "(" + Expr1(depth + 1) + " " + "+-*/"[Next() % 4] + " " + Expr1(depth + 1) + ")";
      case 7: return "pow(abs(" + Expr1(depth + 1) + "), 2)";
      case 8: return "(" + Expr1(depth + 1) + " > " + Expr1(depth + 1) + " ? " + Expr1(depth + 1) + " : w)";
      case 9: return "smoothstep(" + Num() + ", " + Num() + ", " + Expr1(depth + 1) + ")";
      default: return "frac(" + Expr1(depth + 1) + ")";
    }
  }

  std::string Expr4(int depth) {
    const int pick = depth > 3 ? Next() % 4 : Next() % 16;
    switch (pick) {
      case 0: return "a";
      case 1: return "r";
      case 2: return "b";
      case 3: return "c";
      case 4: return "float4(" + Expr1(depth + 1) + ", " + Expr1(depth + 1) + ", " + Expr1(depth + 1) + ", 1)";
      case 5: return "(" + Expr4(depth + 1) + " " + "+-*"[Next() % 3] + " " + Expr4(depth + 1) + ")";
      case 6: {
        static const char* const kFns[] = {"normalize", "saturate", "frac", "abs", "sin", "floor", "sign", "exp2"};
        return std::string(kFns[Next() % 8]) + "(" + Expr4(depth + 1) + ")";
      }
      case 7: return "lerp(" + Expr4(depth + 1) + ", " + Expr4(depth + 1) + ", " + Expr1(depth + 1) + ")";
      case 8:
        return pixel_ ? "tex2D(t, " + Expr4(depth + 1) + ".xy)"
                      : "tex2Dlod(t, float4(" + Expr4(depth + 1) + ".xy, 0, 0))";
      case 9: return "mul(m, " + Expr4(depth + 1) + ")";
      case 10: return Expr4(depth + 1) + ".wzyx";
      case 11: return "arr[(int)abs(" + Expr1(depth + 1) + ") % 4]";
      case 12: return "helper(" + Expr4(depth + 1) + ", w)";
      // Scales and offsets by constants in a chain, and a scaled scalar as a mad's factor.
      case 13:
        return "saturate((" + Expr4(depth + 1) + " " + "+-*"[Next() % 3] + " " + Num() + ") * " + Num() +
               " + " + Num() + ")";
      case 14:
        return "float4((" + Expr1(depth + 1) + " * " + Num() + " + " + Num() + ") * " + Expr4(depth + 1) +
               ".xyz + " + Expr4(depth + 1) + ".zyx, 1)";
      default: return "max(" + Expr4(depth + 1) + ", " + Expr1(depth + 1) + ")";
    }
  }

  std::string Statement(int depth) {
    const int pick = depth > 2 ? Next() % 3 : Next() % 9;
    switch (pick) {
      case 0: return "  r = " + Expr4(0) + ";\n";
      case 1: return "  s = " + Expr1(0) + ";\n";
      case 2: return "  r.xy = " + Expr4(0) + ".zw;\n";
      case 3:
        return "  if (" + Expr1(0) + " > " + Expr1(0) + ") {\n" + Statement(depth + 1) + Statement(depth + 1) +
               "  } else {\n" + Statement(depth + 1) + "  }\n";
      case 4:
        return "  for (int i = 0; i < " + std::to_string(Next() % 6) + "; i++) {\n  r += " + Expr4(0) +
               " * i;\n  if (s > " + Num() + ") break;\n" + Statement(depth + 1) + "  }\n";
      case 5: return "  { float k = 0; while (k < n) { k += 1; s += 0.5; } }\n";
      case 6: return pixel_ ? "  if (" + Expr1(0) + " < -3) discard;\n" : "  s *= 0.5;\n";
      case 7:
        return "  for (int j = 0; j < 4; j++) { if (j == " + std::to_string(Next() % 4) +
               ") continue; r += arr[j] * " + Expr1(0) + "; }\n";
      default: return "  if (" + Expr1(0) + " > 2) return r * " + Num() + ";\n";
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 1;
  bool pixel_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cg::compiler;
  namespace sh = d3d9::shader;
  if (size > (1u << 16)) return 0;
  const uint8_t selector = size > 0 ? data[0] : 0;
  MemoryFileSystem files;
  const bool generated = (selector & 8) != 0;
  files.Add("main.cg", generated ? ProgramBuilder(data, size, selector & 1).Build()
                                 : std::string(reinterpret_cast<const char*>(data), size));
  CompileRequest request;
  request.file_name = "main.cg";
  request.file_system = &files;
  request.profile = selector & 1 ? "ps_3_0" : "vs_3_0";
  request.entry = generated || (selector & 2) ? "main" : (selector & 1 ? "main_ps" : "main_vs");
  CompileOutput out = Compile(request);
  if (!out.ok) {
    if (out.listing.find("error") == std::string::npos) std::abort();  // refused without a reason
    // A generated program is well formed: only a limit of the profile may refuse it.
    if (generated && out.listing.find("internal compiler error") != std::string::npos) {
      std::fprintf(stderr, "%s\n", out.listing.c_str());
      std::abort();
    }
    return 0;
  }
  const bool pixel = out.profile == Profile::kPs30;
  sh::CreateResult created =
      sh::CreateProgram(out.bytecode, pixel ? sh::ShaderType::kPixel : sh::ShaderType::kVertex);
  if (!created.program) {
    std::fprintf(stderr, "refused by the device: %s\n%s\n", created.error.c_str(), out.assembly.c_str());
    std::abort();
  }
  // Run it once over a quad with middling inputs and constants.
  std::vector<std::array<float, 4>> constants(256, {0.5f, 0.25f, 2.0f, 1.0f});
  sh::Bindings bindings;
  bindings.constants.f = constants.data();
  bindings.constants.f_count = static_cast<int>(constants.size());
  auto context = std::make_unique<sh::ExecutorContext>();
  for (const sh::InputDecl& in : created.program->inputs)
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < sh::kLanes; ++l) context->Reg(in.slot)[c][l] = 0.1f * (c + 1) + 0.01f * l;
  context->Run(*created.program, bindings, pixel ? 0xFu : 0x1u);
  if (context->hit_instruction_limit()) {
    std::fprintf(stderr, "ran past the executed-instruction limit\n%s\n", out.assembly.c_str());
    std::abort();
  }
  return 0;
}
