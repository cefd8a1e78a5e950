// The record INJECT.COM (inject.s) writes of a run's file calls, read back:
// little-endian words, the number of calls that found no room, then per
// call AX, BX, CX, DX in, AX, DX and the flags out, the first and second
// name (ASCIIZ), and for a write to a file (a handle above 4) that did not
// fail, the bytes written (as many as AX out says).
#pragma once

#include <string>
#include <vector>

struct InjectedCall {
  unsigned ax, bx, cx, dx, out_ax, out_dx, flags;
  std::string name1, name2, bytes;
  unsigned fn() const { return ax >> 8; }
  bool failed() const { return (flags & 1) != 0; }
};

// Parses `log` into `calls`; `*lost` the calls it had no room for. False
// when the record is cut short.
inline bool parse_inject_record(const std::string& log, std::vector<InjectedCall>* calls,
                                unsigned* lost) {
  size_t at = 0;
  auto word = [&](unsigned* w) {
    if (at + 2 > log.size()) return false;
    *w = static_cast<unsigned char>(log[at]) | static_cast<unsigned char>(log[at + 1]) << 8;
    at += 2;
    return true;
  };
  auto name = [&](std::string* s) {
    size_t end = log.find('\0', at);
    if (end == std::string::npos) return false;
    *s = log.substr(at, end - at);
    at = end + 1;
    return true;
  };
  if (!word(lost)) return false;
  while (at < log.size()) {
    InjectedCall c;
    if (!word(&c.ax) || !word(&c.bx) || !word(&c.cx) || !word(&c.dx) || !word(&c.out_ax) ||
        !word(&c.out_dx) || !word(&c.flags) || !name(&c.name1) || !name(&c.name2))
      return false;
    if (c.fn() == 0x40 && c.bx > 4 && !c.failed()) {
      if (at + c.out_ax > log.size()) return false;
      c.bytes = log.substr(at, c.out_ax);
      at += c.out_ax;
    }
    calls->push_back(c);
  }
  return true;
}
