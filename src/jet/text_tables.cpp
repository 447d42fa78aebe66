// The generated character tables (text_tables.inc, made by
// tools/gen_text_tables.cpp), expanded at compile time into direct look-up
// tables: the Jet 4 General legacy key code of every UTF-16 code unit, and
// the code-page 1252 byte Windows gives every UTF-16 code unit.
#include <array>
#include <cstdint>

#include "jet/index_text_codes.h"
#include "jet/text.h"

namespace jet {
namespace detail {
namespace {

struct code_run {
  std::uint32_t first;
  std::uint32_t count;
  std::uint32_t code;
  std::uint32_t step;
};

struct best_fit_pair {
  std::uint16_t unit;
  std::uint8_t byte;
};

#include "jet/text_tables.inc"

constexpr std::array<std::uint32_t, 0x10000> expand_codes() {
  std::array<std::uint32_t, 0x10000> out{};
  for (const code_run& r : k_general_legacy_runs) {
    std::uint32_t code = r.code;
    for (std::uint32_t i = 0; i < r.count; ++i, code += r.step)
      out[r.first + i] = code;
  }
  return out;
}

constexpr std::array<std::uint8_t, 0x10000> expand_best_fit() {
  std::array<std::uint8_t, 0x10000> out{};
  for (auto& b : out)
    b = '?';
  for (const best_fit_pair& p : k_best_fit_1252_pairs)
    out[p.unit] = p.byte;
  return out;
}

constexpr std::array<std::uint8_t, 0x10000> k_best_fit = expand_best_fit();

}  // namespace

constinit const std::array<std::uint32_t, 0x10000> k_general_legacy_packed = expand_codes();
const long_code* const k_general_legacy_long_codes = k_general_legacy_long;

}  // namespace detail

std::uint8_t cp1252_best_fit(char32_t c) noexcept {
  return c < 0x10000 ? detail::k_best_fit[c] : std::uint8_t{'?'};
}

}  // namespace jet
