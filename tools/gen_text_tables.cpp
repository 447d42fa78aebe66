// Generates src/jet/text_tables.inc, the character tables the Jet engine
// needs, from the published data files they come from:
//
//   jet-collation/index_codes_genleg.txt, index_codes_ext_genleg.txt
//     the index key codes of the General sort order ("legacy" form, the one
//     Access 2000-2007 write) for every UTF-16 code unit;
//   windows-bestfit/bestfit1252.txt
//     what Windows turns each UTF-16 code unit into for code page 1252.
//
//   qm_gen_text_tables DATA_DIR OUT_FILE          writes the table
//   qm_gen_text_tables --check FILE               compares FILE with the table
//     generated from $QM_SHARED_DIR/data: exit 0 when equal, 1 when not, 77
//     when that folder is not there (the test then reports itself skipped).
//
// The key codes are packed in 32 bits per code unit (see index_text_codes.h)
// and written as runs of arithmetic progressions, which the engine expands at
// compile time; the few codes that do not fit 32 bits are listed apart. The
// best-fit table is written as (code unit, byte) pairs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/index_text_codes.h"

namespace {

namespace fs = std::filesystem;

// Kinds of the packed code: the engine's own, which reads the table.
using namespace jet::detail;

struct long_code {
  std::uint32_t kind;
  std::vector<std::uint8_t> inline_bytes;
  std::vector<std::uint8_t> extra;
};

std::vector<std::uint8_t> hex_bytes(std::string s) {
  if (s.size() % 2)
    s.insert(s.begin(), '0');  // the files leave out a leading 0
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + p.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// One line of a codes file: a letter for how the key bytes are built, then
// comma-separated hex codes.
std::uint32_t pack_line(const std::string& line, std::vector<long_code>& longs) {
  if (line.empty())
    throw std::runtime_error("empty code line");
  const char type = line[0];
  const std::vector<std::string> f = split(line.substr(1), ',');
  std::uint32_t k;
  std::vector<std::uint8_t> in, ex;
  bool crazy_one = false;
  switch (type) {
    case 'X':
      return pk_ignore << 29;
    case 'S':
      k = pk_simple;
      in = hex_bytes(f.at(0));
      break;
    case 'I':
      k = pk_international;
      in = hex_bytes(f.at(0));
      ex = hex_bytes(f.at(1));
      break;
    case 'U':
      k = pk_unprintable;
      ex = hex_bytes(f.at(0));
      break;
    case 'P':
      k = pk_unprintable_ext;
      ex = hex_bytes(f.at(0));
      break;
    case 'Z':
      k = pk_international_ext;
      in = hex_bytes(f.at(0));
      if (!f.at(1).empty())
        ex = hex_bytes(f.at(1));
      crazy_one = f.at(2) == "1";
      break;
    default:
      throw std::runtime_error("unknown code type in line '" + line + "'");
  }
  if (in.size() > 2 || ex.size() > 1) {
    if (k != pk_simple && k != pk_international)
      throw std::runtime_error("long code of an unexpected type: " + line);
    longs.push_back({k, in, ex});
    return pk_long << 29 | static_cast<std::uint32_t>(longs.size() - 1);
  }
  std::uint32_t v = k << 29 | static_cast<std::uint32_t>(in.size()) << 27 |
                    static_cast<std::uint32_t>(ex.size()) << 26 | (crazy_one ? 1u : 0u) << 25;
  if (in.size() > 0)
    v |= std::uint32_t{in[0]} << 16;
  if (in.size() > 1)
    v |= std::uint32_t{in[1]} << 8;
  if (!ex.empty())
    v |= ex[0];
  return v;
}

std::string hex32(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

std::string generate(const fs::path& data) {
  const fs::path coll = data / "jet-collation";
  std::vector<std::string> lines = read_lines(coll / "index_codes_genleg.txt");
  const std::vector<std::string> ext = read_lines(coll / "index_codes_ext_genleg.txt");
  if (lines.size() < 256 || ext.size() < 0x10000 - 0x100 - 0x800)
    throw std::runtime_error("the codes files are shorter than expected");
  lines.resize(256);

  std::vector<std::uint32_t> packed(0x10000);
  std::vector<long_code> longs;
  std::size_t next_ext = 0;
  for (std::uint32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      packed[c] = pk_surrogate << 29;  // computed, not in the files
    else
      packed[c] = pack_line(c < 0x100 ? lines[c] : ext.at(next_ext++), longs);
  }

  std::ostringstream o;
  o << "// Generated by tools/gen_text_tables.cpp from the character data named\n"
       "// there (see THIRD-PARTY-NOTICES.md); regenerate, do not edit.\n"
       "// clang-format off\n\n";
  o << "// General legacy sort order: runs {first code unit, count, first packed\n"
       "// code, step} whose codes are first + i * step (modulo 2^32).\n";
  o << "inline constexpr code_run k_general_legacy_runs[] = {\n";
  std::size_t runs = 0;
  for (std::uint32_t i = 0; i < 0x10000;) {
    std::uint32_t step = 0, j = i;
    if (i + 1 < 0x10000) {
      step = packed[i + 1] - packed[i];
      j = i + 1;
      while (j + 1 < 0x10000 && packed[j + 1] - packed[j] == step)
        ++j;
    }
    o << "    {0x" << std::hex << i << std::dec << ", " << (j - i + 1) << ", " << hex32(packed[i])
      << ", " << hex32(step) << "},\n";
    ++runs;
    i = j + 1;
  }
  o << "};\n\n";
  o << "// Codes longer than a packed code holds: kind, inline bytes, extra bytes.\n";
  o << "inline constexpr long_code k_general_legacy_long[] = {\n";
  for (const long_code& l : longs) {
    o << "    {" << l.kind << ", " << l.inline_bytes.size() << ", " << l.extra.size() << ", {";
    for (std::size_t i = 0; i < l.inline_bytes.size(); ++i)
      o << (i ? ", " : "") << "0x" << std::hex << int(l.inline_bytes[i]) << std::dec;
    o << "}, {";
    for (std::size_t i = 0; i < l.extra.size(); ++i)
      o << (i ? ", " : "") << "0x" << std::hex << int(l.extra[i]) << std::dec;
    o << "}},\n";
  }
  o << "};\n\n";

  // Best fit: the WCTABLE section, up to the next keyword.
  const std::vector<std::string> bf = read_lines(data / "windows-bestfit" / "bestfit1252.txt");
  o << "// Code page 1252 as Windows converts UTF-16 to it (exact and best-fit\n"
       "// mappings); every code unit not listed becomes '?'.\n";
  o << "inline constexpr best_fit_pair k_best_fit_1252_pairs[] = {\n";
  bool in_table = false;
  std::size_t pairs = 0, declared = 0;
  for (std::string line : bf) {
    if (const auto semi = line.find(';'); semi != std::string::npos)
      line.resize(semi);
    std::istringstream fields(line);
    std::string a, b;
    if (!(fields >> a))
      continue;
    if (a == "WCTABLE") {
      in_table = true;
      fields >> declared;
      continue;
    }
    if (a.rfind("0x", 0) != 0) {
      in_table = false;
      continue;
    }
    if (!in_table)
      continue;
    if (!(fields >> b))
      throw std::runtime_error("WCTABLE line without a byte: " + line);
    const unsigned long u = std::stoul(a, nullptr, 16), byte = std::stoul(b, nullptr, 16);
    if (u > 0xFFFF || byte > 0xFF)
      throw std::runtime_error("WCTABLE line out of range: " + line);
    char buf[32];
    std::snprintf(buf, sizeof buf, "    {0x%04lX, 0x%02lX},\n", u, byte);
    o << buf;
    ++pairs;
  }
  o << "};\n";
  if (pairs == 0 || pairs != declared)
    throw std::runtime_error("WCTABLE holds " + std::to_string(pairs) + " mappings, its header " +
                             std::to_string(declared));
  std::cerr << runs << " runs, " << longs.size() << " long codes, " << pairs
            << " best-fit mappings\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--check") {
      const char* shared = std::getenv("QM_SHARED_DIR");
      const fs::path data = shared ? fs::path(shared) / "data" : fs::path();
      if (data.empty() || !fs::is_directory(data / "jet-collation")) {
        std::cout << "skipped: the character data (QM_SHARED_DIR/data) is not there; it comes "
                     "with the shared folder beside the clone\n";
        return 77;
      }
      std::ifstream in(argv[2], std::ios::binary);
      std::ostringstream committed;
      committed << in.rdbuf();
      if (committed.str() != generate(data)) {
        std::cout << argv[2] << " differs from the table generated from " << data.string()
                  << "; regenerate it with qm_gen_text_tables\n";
        return 1;
      }
      std::cout << argv[2] << " is the table generated from " << data.string() << "\n";
      return 0;
    }
    if (argc != 3) {
      std::cerr << "usage: " << argv[0] << " DATA_DIR OUT_FILE\n"
                << "       " << argv[0] << " --check FILE\n";
      return 2;
    }
    const std::string text = generate(argv[1]);
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    if (!out)
      throw std::runtime_error(std::string("cannot write ") + argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
}
