// Lowering of standard-library calls into shader model 3 operations.
#include <cmath>

#include "cg/compiler/lower_impl.h"

namespace cg::compiler {

namespace {

// Each standard-library call is expanded into IR, either as one matching operation or as a short
// formula built from the Lowerer's component-wise helpers. Control enters at Intrinsic_, which
// hands texture forms to Texture; for other calls it lowers the input arguments first, then
// switches on the intrinsic. Products, determinants, inverse trigonometry and small whole powers
// have their own routines. Values travel as flat slot lists with matrices row by row, so matrix
// code finds an element by index arithmetic. Every helper call may emit instructions at once, so
// the order of statements is the order of the listing.
constexpr float kPi = 3.14159265358979f;
// kExp and kLog work in base 2, so these factors change the base: e^x is 2^(x * kLog2E), and ln x
// is log2(x) * kLn2.
constexpr float kLog2E = 1.44269504089f;
constexpr float kLn2 = 0.69314718056f;

// Copies n slots starting at from; positions past the end of v become literal 0. With four slots,
// from 2 and n 4, the result is v[2], v[3], 0, 0.
Value Part(const Value& v, size_t from, size_t n) {
  Value out;
  for (size_t i = 0; i < n; ++i) out.push_back(from + i < v.size() ? v[from + i] : Slot::Lit(0));
  return out;
}

}  // namespace

// Picks the kind of product from the argument types, not the slot counts, since a flattened matrix
// looks like a long vector. A one-component operand on either side scales the other; two vectors
// give a dot product of one slot.
Value Lowerer::Mul(const Expr* e, const Value& a, const Value& b) {
  const Type* ta = e->args[0]->type;
  const Type* tb = e->args[1]->type;
  if (ta->ComponentCount() == 1 || tb->ComponentCount() == 1) return MulC(a, b);
  if (!ta->IsMatrix() && !tb->IsMatrix()) return Dot(a, b);
  if (ta->IsMatrix() && !tb->IsMatrix()) {
    // Column vector: one dot product per row of the matrix.
    Value out;
    // Row r starts at slot r * cols: in a matrix with 4 columns, row 1 is slots 4 to 7.
    for (int r = 0; r < ta->rows; ++r) out.push_back(Dot(Part(a, static_cast<size_t>(r * ta->cols), ta->cols), b)[0]);
    return out;
  }
  // Reads v[r] for each row of m, so v must have at least as many slots as m has rows. The result
  // has one slot per column of m.
  auto row_times = [&](const Value& v, const Value& m, int rows, int cols) {
    // Row vector times matrix: the rows of m weighted by v's components.
    Value acc = MulC({v[0]}, Part(m, 0, static_cast<size_t>(cols)));
    // Each Mad adds one more weighted row to the sum. For v = (2, 3), acc starts as 2 * row 0 and
    // ends as 3 * row 1 + 2 * row 0.
    for (int r = 1; r < rows; ++r) acc = Mad({v[static_cast<size_t>(r)]}, Part(m, static_cast<size_t>(r * cols), cols), acc);
    return acc;
  };
  if (!ta->IsMatrix()) return row_times(a, b, tb->rows, tb->cols);
  // Matrix times matrix: each row of a is treated as a row vector times b. Appending the results
  // in order keeps the product row by row, with a's row count and b's column count.
  Value out;
  for (int r = 0; r < ta->rows; ++r) {
    Value row = row_times(Part(a, static_cast<size_t>(r * ta->cols), ta->cols), b, tb->rows, tb->cols);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

namespace {

// Expands along the first row, recursing on minors down to the 2 by 2 case. m must be square, with
// n * n slots, because n serves as both row count and row stride.
Value Determinant(Lowerer& l, const Value& m, int n) {
  if (n == 1) return {m[0]};
  if (n == 2) {
    // Both products are named before the subtraction so that they are emitted in a fixed order.
    Value ad = l.MulC({m[0]}, {m[3]});
    Value bc = l.MulC({m[1]}, {m[2]});
    return l.Sub(ad, bc);
  }
  Value total = l.Lit(0);
  for (int c = 0; c < n; ++c) {
    // The minor drops row 0 and column c. For n = 3 and c = 1 it takes slots 3, 5, 6 and 8.
    Value minor;
    for (int r = 1; r < n; ++r)
      for (int k = 0; k < n; ++k)
        if (k != c) minor.push_back(m[static_cast<size_t>(r * n + k)]);
    Value term = l.MulC({m[static_cast<size_t>(c)]}, Determinant(l, minor, n - 1));
    // Cofactor signs alternate along the row, starting with plus.
    total = (c % 2 == 0) ? l.Add(total, term) : l.Sub(total, term);
  }
  return total;
}

// |x| in [0, 1]: acos by the usual polynomial, corrected for negative x.
Value Acos(Lowerer& l, const Value& x) {
  Value ax = l.Abs(x);
  // Horner form, highest coefficient first. The factor sqrt(1 - |x|) applied afterwards brings the
  // result to 0 at |x| = 1.
  Value p = l.Mad(ax, l.Lit(-0.0187293f), l.Lit(0.0742610f));
  p = l.Mad(p, ax, l.Lit(-0.2121144f));
  p = l.Mad(p, ax, l.Lit(1.5707288f));
  p = l.MulC(p, l.Sqrt(l.Sub(l.Lit(1), ax)));
  // Uses acos(-x) = pi - acos(x). For x = -1, p is 0 and the result is pi.
  return l.SelectGe(x, p, l.Sub(l.Lit(kPi), p));
}

// Approximates the arctangent for a ratio in [0, 1], then restores the octant, half-plane and sign
// by selection. For y = -2, x = -1: t = 0.5 gives about 0.464, the steep case makes it 1.107,
// negative x makes it 2.034, and negative y gives -2.034.
Value Atan2(Lowerer& l, const Value& y, const Value& x) {
  Value ax = l.Abs(x), ay = l.Abs(y);
  Value hi = l.Max(ax, ay), lo = l.Min(ax, ay);
  // Dividing the smaller magnitude by the larger keeps t within the range the polynomial covers.
  Value t = l.MulC(lo, l.Rcp(hi));
  Value t2 = l.MulC(t, t);
  // The polynomial is odd in t: Horner steps run in t squared, and the last multiply by t supplies
  // the odd power.
  Value p = l.Mad(t2, l.Lit(-0.013480470f), l.Lit(0.057477314f));
  p = l.Mad(p, t2, l.Lit(-0.121239071f));
  p = l.Mad(p, t2, l.Lit(0.195635925f));
  p = l.Mad(p, t2, l.Lit(-0.332994597f));
  p = l.Mad(p, t2, l.Lit(0.999995630f));
  p = l.MulC(p, t);
  Value steep = l.Sub(ax, ay);
  // When |y| exceeds |x| the ratio was inverted, so the angle is pi/2 minus the one found.
  p = l.SelectGe(steep, p, l.Sub(l.Lit(1.570796327f), p));
  p = l.SelectGe(x, p, l.Sub(l.Lit(kPi), p));
  return l.SelectGe(y, p, l.Neg(p));
}

// pow(x, n) for a whole n from 1 to 16 that four multiplies reach: the platform's pow is
// exp2(n log2|x|), so |x| is what is raised; an even power needs no |x|. Zero, infinities and
// NaN come out as the platform's pow gives them. 0 is left to pow (0^0 and inf^0 are NaN there).
bool PowByMultiplies(Lowerer& l, const Value& x, const Value& y, Value* out) {
  if (y.empty() || x.empty()) return false;
  // One multiply chain serves all components, so every exponent slot must be the same literal.
  for (const Slot& s : y)
    if (!s.IsLit(y[0].value)) return false;
  const float n = y[0].value;
  // The range test is written as a negation so that a NaN exponent is refused too.
  if (!(n >= 1 && n <= 16) || n != std::floor(n)) return false;
  bool all_lit = true;
  for (const Slot& s : x) all_lit &= s.IsLit();
  if (all_lit) return false;  // folded as the platform computes it
  const unsigned e = static_cast<unsigned>(n);
  int top = 0;
  while ((e >> (top + 1)) != 0) ++top;
  // Counts one squaring for each bit below the top one, plus one multiply for each such bit that
  // is set. 6 (binary 110) needs 3 and 9 (1001) needs 4, while 11 (1011) needs 5 and is left to
  // pow.
  int multiplies = top;
  for (int bit = top - 1; bit >= 0; --bit) multiplies += (e >> bit) & 1;
  if (multiplies > 4) return false;
  const Value base = e % 2 ? l.Abs(x) : x;
  Value r = base;
  // Square-and-multiply from the bit below the top. For e = 6, r goes x, x^2, x^3, then x^6. For e
  // = 1 the loop does not run and the result is |x|.
  for (int bit = top - 1; bit >= 0; --bit) {
    r = l.MulC(r, r);
    if ((e >> bit) & 1) r = l.MulC(r, base);
  }
  // A single base raised to a wider exponent must still fill every component of the result, so the
  // last slot is repeated.
  if (y.size() > x.size()) r.resize(y.size(), r.back());
  *out = r;
  return true;
}

}  // namespace

// Texture calls need all arguments as values and leave early. Cases that break out of the switch,
// like intrinsics without a case, end at the error after it, which still returns zeros of the
// expected length so lowering can go on.
Value Lowerer::Intrinsic_(const Expr* e) {
  const Overload& o = *e->builtin;
  if (o.texture_form != TextureForm::kNone) {
    std::vector<Value> args;
    args.reserve(e->args.size());
    for (const Expr* arg : e->args) args.push_back(Expr_(arg));
    return Texture(e, args);
  }
  Value a[5];  // the library's functions take at most five arguments
  // Output arguments are not evaluated here; their entries stay empty and are written later
  // through store_out.
  for (size_t i = 0; i < e->args.size() && i < 5; ++i)
    if (!o.IsOut(static_cast<int>(i))) a[i] = Expr_(e->args[i]);
  const size_t n = SlotCount(e->type);
  auto arg = [&](size_t i) -> const Value& { return a[i]; };
  // The value is a parameter, so its instructions are emitted before those that LowerLValue may
  // need for the target.
  auto store_out = [&](size_t i, const Value& v) { Store(LowerLValue(e->args[i]), v); };
  // sin and cos of each component, the angle first brought into [-pi, pi].
  auto sincos = [&](const Value& x, bool want_sin) {
    Value out;
    for (const Slot& s : x) {
      // Turns the angle into a fraction of a full turn, shifted by a half so that the later -pi
      // recentres it. For 3 pi: 1.5 + 0.5 = 2, its fraction is 0, and the reduced angle is -pi.
      Value r = Mad({s}, Lit(1.0f / (2 * kPi)), Lit(0.5f));
      r = Mad(Frc(r), Lit(2 * kPi), Lit(-kPi));
      Vec v(1);
      v[0] = r[0];
      Vec sc = b_.Op(IrOp::kSinCos, 1, {v});
      // kSinCos returns the cosine in slot 0 and the sine in slot 1.
      out.push_back(want_sin ? sc[1] : sc[0]);
    }
    return out;
  };
  switch (o.intrinsic) {
    case Intrinsic::kAbs: return Abs(arg(0));
    case Intrinsic::kAcos: return Acos(*this, arg(0));
    case Intrinsic::kAsin: return Sub(Lit(kPi / 2), Acos(*this, arg(0)));
    case Intrinsic::kAtan: return Atan2(*this, arg(0), Lit(1));
    case Intrinsic::kAtan2: return Atan2(*this, arg(0), arg(1));
    case Intrinsic::kAll: case Intrinsic::kAny: {
      const Value& v = arg(0);
      // Other types are first reduced to 0 or 1, so that multiplying acts as "and" and the maximum
      // acts as "or".
      Value b = e->args[0]->type->IsBoolBased() ? v : ToBool(v);
      Value acc = {b[0]};
      for (size_t i = 1; i < b.size(); ++i)
        acc = o.intrinsic == Intrinsic::kAll ? MulC(acc, {b[i]}) : Max(acc, {b[i]});
      return acc;
    }
    // ceil(x) is -floor(-x): 1.2 becomes -1.2, then -2, then 2.
    case Intrinsic::kCeil: return Neg(Floor(Neg(arg(0))));
    // The upper bound is applied last, so it wins if the bounds cross: clamp(5, 8, 3) gives 3.
    case Intrinsic::kClamp: return Min(Max(arg(0), arg(1)), arg(2));
    // Only the pixel profile can discard; any other leaves the switch and reports the error at the
    // end.
    case Intrinsic::kClip: {
      // Kills the pixel where any component is negative (and this call runs).
      if (checked_.profile != Profile::kPs30) break;
      const Value& x = arg(0);
      const Slot active = Active();
      // A call known never to run emits nothing.
      if (active.IsLit(0)) return {};
      if (x.size() <= 3 && active.IsLit(1)) {
        // texkill tests x, y and z itself.
        Vec v(4);
        // Repeating the last component fills the unused positions without adding a new condition
        // to the test.
        for (int i = 0; i < 4; ++i) v[i] = x[std::min<size_t>(static_cast<size_t>(i), x.size() - 1)];
        b_.Texkill(v);
        return {};
      }
      // Four or more components, or a call under a run-time condition, need one combined 0 or 1
      // flag.
      Value negative = Less(x, Lit(0));
      Value kill = {negative[0]};
      for (size_t i = 1; i < negative.size(); ++i) kill = Max(kill, {negative[i]});
      // Multiplying by the active flag keeps pixels that did not reach this call.
      if (!active.IsLit(1)) kill = MulC(kill, {active});
      // texkill discards on values below zero, so the flag is negated: 1 becomes -1 and kills, 0
      // does not.
      b_.Texkill(Vec::Splat(kill[0].Negated(), 4));
      return {};
    }
    case Intrinsic::kCos: return sincos(arg(0), false);
    case Intrinsic::kSin: return sincos(arg(0), true);
    case Intrinsic::kTan: {
      Value s = sincos(arg(0), true);
      Value c = sincos(arg(0), false);
      return MulC(s, Rcp(c));
    }
    case Intrinsic::kCosh: case Intrinsic::kSinh: case Intrinsic::kTanh: {
      Value ep = Scalar(IrOp::kExp, MulC(arg(0), Lit(kLog2E)));
      Value en = Scalar(IrOp::kExp, MulC(arg(0), Lit(-kLog2E)));
      if (o.intrinsic == Intrinsic::kCosh) return MulC(Add(ep, en), Lit(0.5f));
      if (o.intrinsic == Intrinsic::kSinh) return MulC(Sub(ep, en), Lit(0.5f));
      Value num = Sub(ep, en);
      return MulC(num, Rcp(Add(ep, en)));
    }
    case Intrinsic::kCross: {
      Vec x(3), y(3);
      for (int i = 0; i < 3; ++i) {
        x[i] = arg(0)[static_cast<size_t>(i)];
        y[i] = arg(1)[static_cast<size_t>(i)];
      }
      // Literal operands are computed here, so no instruction is emitted. For (1, 0, 0) and (0, 1,
      // 0), the component i = 2 is 1 * 1 - 0 * 0 = 1.
      if (x.AllLit() && y.AllLit()) {
        Value out;
        for (int i = 0; i < 3; ++i) {
          const int j = (i + 1) % 3, k = (i + 2) % 3;
          out.push_back(Slot::Lit(x[j].value * y[k].value - x[k].value * y[j].value));
        }
        return out;
      }
      Vec r = b_.Op(IrOp::kCrs, 3, {x, y});
      return {r[0], r[1], r[2]};
    }
    case Intrinsic::kDdx: case Intrinsic::kDdy: case Intrinsic::kFwidth: {
      // Outside the pixel profile there are no screen-space derivatives, so the result is zero.
      if (checked_.profile != Profile::kPs30) return Lit(0, n);
      const Value& v = arg(0);
      if (o.intrinsic != Intrinsic::kFwidth)
        return Map(o.intrinsic == Intrinsic::kDdx ? IrOp::kDsx : IrOp::kDsy, {&v}, v.size());
      Value dx = Map(IrOp::kDsx, {&v}, v.size());
      Value dy = Map(IrOp::kDsy, {&v}, v.size());
      Value adx = Abs(dx);
      return Add(adx, Abs(dy));
    }
    case Intrinsic::kDegrees: return MulC(arg(0), Lit(180.0f / kPi));
    case Intrinsic::kRadians: return MulC(arg(0), Lit(kPi / 180.0f));
    case Intrinsic::kDeterminant:
      return Determinant(*this, arg(0), e->args[0]->type->rows);
    case Intrinsic::kDistance: {
      Value d = Sub(arg(0), arg(1));
      return Sqrt(Dot(d, d));
    }
    case Intrinsic::kLength: return Sqrt(Dot(arg(0), arg(0)));
    case Intrinsic::kDot: return Dot(arg(0), arg(1));
    case Intrinsic::kExp: return Scalar(IrOp::kExp, MulC(arg(0), Lit(kLog2E)));
    case Intrinsic::kExp2: return Scalar(IrOp::kExp, arg(0));
    case Intrinsic::kLog: return MulC(Scalar(IrOp::kLog, arg(0)), Lit(kLn2));
    case Intrinsic::kLog2: return Scalar(IrOp::kLog, arg(0));
    case Intrinsic::kLog10: return MulC(Scalar(IrOp::kLog, arg(0)), Lit(0.30102999566f));
    case Intrinsic::kFaceforward: {
      // n if dot(ng, i) < 0, else -n.
      Value d = Dot(arg(2), arg(1));
      return SelectGe(Neg(d), arg(0), Neg(arg(0)));
    }
    case Intrinsic::kFloor: return Floor(arg(0));
    case Intrinsic::kFmod: {
      Value q = Div(arg(0), arg(1));
      Value whole = Frc(Abs(q));
      Value f = MulC(whole, Abs(arg(1)));
      return SelectGe(q, f, Neg(f));
    }
    case Intrinsic::kFrac: return Frc(arg(0));
    case Intrinsic::kFrexp: {
      // x = m * 2^e with 0.5 <= |m| < 1.
      Value ex = Add(Floor(Scalar(IrOp::kLog, arg(0))), Lit(1));
      Value zero = Equal(arg(0), Lit(0));
      // Zero has no usable logarithm, so its exponent is forced to 0 and the mantissa comes out as
      // 0. For 6, floor(log2 6) + 1 = 3 and the mantissa is 6 / 8 = 0.75.
      ex = Select(zero, Lit(0, ex.size()), ex);
      store_out(1, ex);
      return MulC(arg(0), Scalar(IrOp::kExp, Neg(ex)));
    }
    case Intrinsic::kLdexp: return MulC(arg(0), Scalar(IrOp::kExp, arg(1)));
    case Intrinsic::kIsfinite: {
      Value ok = Less(Abs(arg(0)), Lit(3.4028235e38f));
      return ok;
    }
    case Intrinsic::kIsinf: return GreaterEq(Abs(arg(0)), Lit(3.4028235e38f * 2));
    case Intrinsic::kIsnan: {
      // NaN fails both comparisons.
      Value ax = Abs(arg(0));
      Value below = Less(ax, Lit(0));
      Value rest = GreaterEq(ax, Lit(0));
      return Not(Max(below, rest));
    }
    // kLrp takes the weight first, then the value at weight 1, then the value at weight 0, the
    // reverse of the call's order.
    case Intrinsic::kLerp: return Map(IrOp::kLrp, {&arg(2), &arg(1), &arg(0)}, n);
    case Intrinsic::kLit: {
      Value ndotl = arg(0), ndoth = arg(1), m = arg(2);
      Value diffuse = Max(ndotl, Lit(0));
      Value specular = Scalar(IrOp::kPow, Max(ndoth, Lit(0)), &m);
      Value dark = Less(ndotl, Lit(0));
      // The specular term is dropped when either dot product is negative, even if the other is
      // positive.
      Value off = Max(dark, Less(ndoth, Lit(0)));
      specular = Select(off, Lit(0), specular);
      return {Slot::Lit(1), diffuse[0], specular[0], Slot::Lit(1)};
    }
    case Intrinsic::kMax: return Max(arg(0), arg(1));
    case Intrinsic::kMin: return Min(arg(0), arg(1));
    case Intrinsic::kModf: {
      Value ip = Trunc(arg(0));
      store_out(1, ip);
      return Sub(arg(0), ip);
    }
    case Intrinsic::kMul: return Mul(e, arg(0), arg(1));
    case Intrinsic::kNoise:
      Error(e->loc, "'noise' is not available in the " + std::string(ProfileName(checked_.profile)) +
                        " profile");
      return Lit(0);
    case Intrinsic::kNormalize: {
      const Value& v = arg(0);
      if (v.size() == 3) {
        Vec x(3);
        for (int i = 0; i < 3; ++i) x[i] = v[static_cast<size_t>(i)];
        // An all-literal vector skips kNrm and takes the general path below, as do vectors of
        // other lengths.
        if (!x.AllLit()) {
          Vec r = b_.Op(IrOp::kNrm, 3, {x});
          return {r[0], r[1], r[2]};
        }
      }
      return MulC(v, Scalar(IrOp::kRsq, Dot(v, v)));
    }
    case Intrinsic::kPow: {
      Value r;
      if (PowByMultiplies(*this, arg(0), arg(1), &r)) return r;
      return Scalar(IrOp::kPow, arg(0), &arg(1));
    }
    case Intrinsic::kReflect: {
      Value d = Dot(arg(1), arg(0));
      return Sub(arg(0), MulC(MulC(d, Lit(2)), arg(1)));
    }
    case Intrinsic::kRefract: {
      // i, n, eta: k = 1 - eta^2 (1 - dot(n, i)^2); 0 when k < 0.
      const Value& i = arg(0);
      const Value& nn = arg(1);
      const Value& eta = arg(2);
      Value d = Dot(nn, i);
      Value eta2 = MulC(eta, eta);
      Value k = Sub(Lit(1), MulC(eta2, Sub(Lit(1), MulC(d, d))));
      Value ed = MulC(eta, d);
      // The clamp keeps the square root's input from going negative; the final select on the
      // unclamped k then returns zero for total internal reflection.
      Value t = Add(ed, Sqrt(Max(k, Lit(0))));
      Value ei = MulC(eta, i);
      Value r = Sub(ei, MulC(t, nn));
      return SelectGe(k, r, Lit(0, r.size()));
    }
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
    case Intrinsic::kRound: return Floor(Add(arg(0), Lit(0.5f)));
    case Intrinsic::kRsqrt: return Scalar(IrOp::kRsq, arg(0));
    case Intrinsic::kSaturate: return Sat(arg(0));
    case Intrinsic::kSign: {
      Value pos = Less(Lit(0), arg(0));
      Value neg = Less(arg(0), Lit(0));
      // The two flags cannot both be 1, so the difference is 1, -1, or 0 for zero.
      return Sub(pos, neg);
    }
    case Intrinsic::kSincos: {
      store_out(1, sincos(arg(0), true));
      store_out(2, sincos(arg(0), false));
      return {};
    }
    case Intrinsic::kSmoothstep: {
      // Named first so that it is emitted before the other subtraction inside the division.
      Value from = Sub(arg(2), arg(0));
      Value t = Sat(Div(from, Sub(arg(1), arg(0))));
      Value t2 = MulC(t, t);
      return MulC(t2, Mad(t, Lit(-2), Lit(3)));
    }
    case Intrinsic::kSqrt: return Sqrt(arg(0));
    case Intrinsic::kStep: return GreaterEq(arg(1), arg(0));
    case Intrinsic::kTranspose: {
      const Type* t = e->args[0]->type;
      Value out;
      // Walking columns outside and rows inside reorders a 2 by 3 matrix's slots as 0, 3, 1, 4, 2,
      // 5.
      for (int c = 0; c < t->cols; ++c)
        for (int r = 0; r < t->rows; ++r) out.push_back(arg(0)[static_cast<size_t>(r * t->cols + c)]);
      return out;
    }
    case Intrinsic::kTrunc: return Trunc(arg(0));
    default: break;
  }
  Error(e->loc, std::string("'").append(IntrinsicName(o.intrinsic)) + "' cannot be compiled for the " +
                    std::string(ProfileName(checked_.profile)) + " profile");
  return Lit(0, n);
}

// Expects the sampler in args[0] and the coordinates in args[1], with gradients in args[2] and
// args[3]. Shadow forms use the same fetches as their ordinary counterparts, then compare the
// result in instructions.
Value Lowerer::Texture(const Expr* e, const std::vector<Value>& args) {
  const Overload& o = *e->builtin;
  const bool vertex = checked_.profile == Profile::kVs30;
  if (o.texel_offset) {
    Error(e->loc, "texel offsets are not available in the " + std::string(ProfileName(checked_.profile)) +
                      " profile");
    return Lit(0, 4);
  }
  const Value& sampler = args[0];
  const Value& coords = args[1];
  Vec s(1);
  s[0] = sampler[0];
  // Fills x, y and z from the coordinates, repeating the last one when there are fewer, and puts w
  // in the fourth slot, where the operations read the level, bias or divisor.
  auto vec4 = [](const Value& v, Slot w) {
    Vec out(4);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : v.back();
    out[3] = w;
    return out;
  };
  auto vecn = [](const Value& v) {
    Vec out(static_cast<int>(std::min<size_t>(4, v.size())));
    for (int i = 0; i < out.n; ++i) out[i] = v[static_cast<size_t>(i)];
    return out;
  };
  bool shadow = o.texture_form == TextureForm::kShadow ||
                o.texture_form == TextureForm::kShadowGradient ||
                o.texture_form == TextureForm::kShadowProjective;
  Vec r;
  switch (o.texture_form) {
    case TextureForm::kPlain: case TextureForm::kShadow:
      // Vertex programs have no derivatives to choose a mip level from, so level 0 is given
      // explicitly.
      if (vertex) r = b_.Op(IrOp::kTexLod, 4, {vec4(coords, Slot::Lit(0)), s});
      else r = b_.Op(IrOp::kTex, 4, {vecn(coords), s});
      break;
    case TextureForm::kGradient: case TextureForm::kShadowGradient:
      r = b_.Op(IrOp::kTexGrad, 4, {vecn(coords), s, vecn(args[2]), vecn(args[3])});
      break;
    case TextureForm::kProjective: case TextureForm::kShadowProjective: {
      // The last component divides the others.
      Value c = coords;
      Slot q = c.back();
      c.pop_back();
      // kTexProj divides by w itself; the vertex path has to divide first because its fourth slot
      // holds the level.
      if (vertex) {
        Value d = MulC(c, Rcp({q}));
        r = b_.Op(IrOp::kTexLod, 4, {vec4(d, Slot::Lit(0)), s});
      } else {
        r = b_.Op(IrOp::kTexProj, 4, {vec4(c, q), s});
      }
      break;
    }
    case TextureForm::kLod: r = b_.Op(IrOp::kTexLod, 4, {vec4(coords, coords[3]), s}); break;
    case TextureForm::kBias: r = b_.Op(IrOp::kTexBias, 4, {vec4(coords, coords[3]), s}); break;
    default: return Lit(0, 4);
  }
  Value out = {r[0], r[1], r[2], r[3]};
  if (shadow) {
    // The compare value follows the coordinates; 1 where it is not beyond the stored depth.
    const size_t dims = coords.size() - (o.texture_form == TextureForm::kShadowProjective ? 2 : 1);
    Value ref = {coords[dims]};
    // The compare value is projected like the coordinates: with (x, y, z, q) it is z / q.
    if (o.texture_form == TextureForm::kShadowProjective) ref = MulC(ref, Rcp({coords.back()}));
    Value lit = GreaterEq({out[0]}, ref);
    out = {lit[0], lit[0], lit[0], Slot::Lit(1)};
  }
  const int want = SlotCount(e->type);
  // Trims the four fetched slots to the width the call returns, so a one-component result keeps
  // only the first.
  out.resize(static_cast<size_t>(want), Slot::Lit(0));
  return out;
}

}  // namespace cg::compiler
