/*
 * Measures one 32-bit x86 instruction and, for a relative branch, notes where its displacement
 * lies, by moving a cursor over prefixes, opcode, ModRM operand and immediate. DecodeInstruction
 * takes the prefixes and hands the opcode to the one-byte table, which passes 0F on to the
 * two-byte table. Both tables move the same cursor and fill in the branch fields, and the final
 * cursor position becomes the length. An opcode outside the tables, or one running past the
 * available bytes, fails the whole decode; the output may then be partly filled and must not be
 * used.
 */
#include "platform/hook/x86_decoder.h"

namespace hook {
namespace {

// Bytes taken by a ModRM byte with its SIB byte and displacement (32-bit
// addressing), or 0 when they do not fit.
size_t ModRmLength(const uint8_t* modrm, size_t available) {
  if (available < 1) return 0;
  const uint8_t mod = modrm[0] >> 6;
  const uint8_t rm = modrm[0] & 7;
  size_t length = 1;
  // Mod 3 names a register, so this comes before the rm tests: with rm 4 no SIB byte follows.
  if (mod == 3) return length;
  if (rm == 4) {
    if (available < 2) return 0;
    const uint8_t base = modrm[1] & 7;
    length += 1;
    // Base 5 under mod 0 means a disp32 without a base register: 04 25 and four address bytes give
    // 1 + 1 + 4 = 6.
    if (mod == 0 && base == 5) length += 4;
  } else if (mod == 0 && rm == 5) {
    length += 4;
  }
  if (mod == 1) length += 1;
  if (mod == 2) length += 4;
  return length <= available ? length : 0;
}

uint8_t RegField(const uint8_t* modrm) { return (modrm[0] >> 3) & 7; }

bool IsPrefix(uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:  // segments
    case 0x66:                                                          // operand size
    case 0xF0: case 0xF2: case 0xF3:                                    // lock, rep
      return true;
    default:
      return false;
  }
}

struct Decoder {
  const uint8_t* code;
  size_t available;
  size_t pos = 0;
  bool operand16 = false;
  X86Instruction* out;

  // Each advance of `pos` is checked first, so `pos` stays within `available` and the subtraction
  // in ModRm cannot wrap.
  bool Need(size_t n) const { return pos + n <= available; }

  // `immediate` is the number of immediate bytes after the operand, not a value.
  bool ModRm(size_t immediate) {
    size_t m = ModRmLength(code + pos, available - pos);
    if (m == 0) return false;
    pos += m;
    return Immediate(immediate);
  }
  bool Immediate(size_t n) {
    if (!Need(n)) return false;
    pos += n;
    return true;
  }
  // A 66 prefix shortens these immediates: B8 takes 1 + 4 = 5 bytes, 66 B8 takes 2 + 2 = 4.
  size_t ImmZ() const { return operand16 ? 2 : 4; }
  // The offset is recorded before the cursor steps over the displacement and counts prefixes too:
  // 0F 84 rel32 gives offset 2, length 6.
  bool Relative(BranchKind kind, size_t size) {
    if (operand16) return false;  // 16-bit branch targets truncate EIP: refuse
    out->branch = kind;
    out->disp_offset = static_cast<uint8_t>(pos);
    out->disp_size = static_cast<uint8_t>(size);
    return Immediate(size);
  }

  bool OneByte(uint8_t op) {
    // Low bits 6 and 7 fall on to the switch below, which knows only 0F among them.
    if (op < 0x40 && (op & 7) < 6) {  // arithmetic group add/or/adc/sbb/and/sub/xor/cmp
      switch (op & 7) {
        case 0: case 1: case 2: case 3: return ModRm(0);
        case 4: return Immediate(1);
        case 5: return Immediate(ImmZ());
      }
    }
    if (op >= 0x40 && op <= 0x61) return true;  // inc/dec/push/pop reg, pusha/popa
    if (op >= 0x70 && op <= 0x7F) {
      out->condition = op & 0x0F;
      return Relative(BranchKind::kConditional, 1);
    }
    if (op >= 0x84 && op <= 0x8E) return ModRm(0);
    if (op >= 0x90 && op <= 0x99) return true;  // nop/xchg, cwde, cdq
    if (op >= 0xB0 && op <= 0xB7) return Immediate(1);
    if (op >= 0xB8 && op <= 0xBF) return Immediate(ImmZ());
    if (op >= 0xD0 && op <= 0xD3) return ModRm(0);
    switch (op) {
      case 0x68: return Immediate(ImmZ());
      case 0x69: return ModRm(ImmZ());
      case 0x6A: return Immediate(1);
      case 0x6B: return ModRm(1);
      case 0x80: case 0x82: case 0x83: return ModRm(1);
      case 0x81: return ModRm(ImmZ());
      case 0x8F: return ModRm(0);
      case 0x9C: case 0x9D: return true;  // pushfd/popfd
      // The operand is an address, so it stays four bytes even under a 66 prefix.
      case 0xA0: case 0xA1: case 0xA2: case 0xA3: return Immediate(4);  // mov moffs32
      case 0xA8: return Immediate(1);
      case 0xA9: return Immediate(ImmZ());
      case 0xC0: case 0xC1: return ModRm(1);
      case 0xC2: out->ends_flow = true; return Immediate(2);
      case 0xC3: out->ends_flow = true; return true;
      case 0xC6: return ModRm(1);
      case 0xC7: return ModRm(ImmZ());
      case 0xC8: return Immediate(3);  // enter imm16, imm8
      case 0xC9: return true;          // leave
      case 0xCC: out->ends_flow = true; return true;
      case 0xE0: case 0xE1: case 0xE2: case 0xE3: return Relative(BranchKind::kLoop, 1);
      case 0xE8: return Relative(BranchKind::kCall, 4);
      case 0xE9: out->ends_flow = true; return Relative(BranchKind::kJump, 4);
      case 0xEB: out->ends_flow = true; return Relative(BranchKind::kJump, 1);
      // Only /0 and /1 (test) carry an immediate, so the reg field is read before the length is
      // known: F7 C0 takes 2 + 4 = 6 bytes, F7 D8 just 2.
      case 0xF6: return Need(1) && ModRm(RegField(code + pos) < 2 ? 1 : 0);
      case 0xF7: return Need(1) && ModRm(RegField(code + pos) < 2 ? ImmZ() : 0);
      case 0xFE: return ModRm(0);
      case 0xFF: {
        if (!Need(1)) return false;
        uint8_t reg = RegField(code + pos);
        if (reg == 7) return false;
        // The branch kind stays kNone, as an indirect target does not depend on where the
        // instruction lies.
        if (reg == 4 || reg == 5) out->ends_flow = true;  // jmp near/far indirect
        return ModRm(0);
      }
      case 0x0F: return TwoByte();
      default: return false;
    }
  }

  bool TwoByte() {
    if (!Need(1)) return false;
    uint8_t op = code[pos++];
    if (op >= 0x80 && op <= 0x8F) {
      out->condition = op & 0x0F;
      return Relative(BranchKind::kConditional, 4);
    }
    if (op >= 0x40 && op <= 0x4F) return ModRm(0);  // cmovcc
    if (op >= 0x90 && op <= 0x9F) return ModRm(0);  // setcc
    switch (op) {
      case 0x1F: return ModRm(0);                     // multi-byte nop
      case 0xA2: return true;                         // cpuid
      case 0xA3: case 0xAB: case 0xB3: case 0xBB: return ModRm(0);  // bt/bts/btr/btc
      case 0xAF: return ModRm(0);                     // imul
      case 0xB6: case 0xB7: case 0xBE: case 0xBF: return ModRm(0);  // movzx/movsx
      default: return false;
    }
  }
};

}  // namespace

bool DecodeInstruction(const uint8_t* code, size_t available, X86Instruction* out) {
  if (!code || !out) return false;
  *out = X86Instruction();
  Decoder d{code, available};
  d.out = out;
  // At most four prefixes, as real code carries.
  for (int i = 0; i < 4 && d.Need(1) && IsPrefix(code[d.pos]); ++i) {
    // Must be known before the opcode is decoded, since ImmZ and Relative depend on it.
    if (code[d.pos] == 0x66) d.operand16 = true;
    ++d.pos;
  }
  if (!d.Need(1)) return false;
  uint8_t op = code[d.pos++];
  if (IsPrefix(op) || op == 0x67) return false;  // too many prefixes, or 16-bit addressing
  if (!d.OneByte(op)) return false;
  if (d.pos > 15) return false;
  out->length = static_cast<uint8_t>(d.pos);
  return true;
}

}  // namespace hook
