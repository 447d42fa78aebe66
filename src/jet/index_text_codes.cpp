// Collation codes of the "General" text sort order, used to build text index keys.
// The two tables of codes for 0x00..0xFF in the team's format reference.
//
// general97: Jet 3, indexed by the code-page 1252 byte.
// general_legacy: Jet 4, indexed by the UTF-16 code unit, U+0000..U+00FF.
// The codes are the ones Jet writes (the team's format reference lists them)
// and were checked against Access-made indexes.
// clang-format off
#include "jet/index_text_codes.h"

namespace jet::detail {

const text_code k_general97_codes[256] = {
    {k_ignore, 0, 0, 0x00, {0}, {0}},  // 00
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 01
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 02
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 03
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 04
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 05
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 06
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 07
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 08
    {k_simple, 1, 0, 0x00, {0x11}, {0}},  // 09
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 0A
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 0B
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 0C
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 0D
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 0E
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 0F
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 10
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 11
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 12
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 13
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 14
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 15
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 16
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 17
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 18
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 19
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 1A
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 1B
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 1C
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 1D
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 1E
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 1F
    {k_simple, 1, 0, 0x00, {0x11}, {0}},  // 20
    {k_simple, 1, 0, 0x00, {0x12}, {0}},  // 21
    {k_simple, 1, 0, 0x00, {0x13}, {0}},  // 22
    {k_simple, 1, 0, 0x00, {0x14}, {0}},  // 23
    {k_simple, 1, 0, 0x00, {0x15}, {0}},  // 24
    {k_simple, 1, 0, 0x00, {0x16}, {0}},  // 25
    {k_simple, 1, 0, 0x00, {0x17}, {0}},  // 26
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // 27
    {k_simple, 1, 0, 0x00, {0x19}, {0}},  // 28
    {k_simple, 1, 0, 0x00, {0x1A}, {0}},  // 29
    {k_simple, 1, 0, 0x00, {0x1B}, {0}},  // 2A
    {k_simple, 1, 0, 0x00, {0x1C}, {0}},  // 2B
    {k_simple, 1, 0, 0x00, {0x1D}, {0}},  // 2C
    {k_simple, 1, 0, 0x00, {0x1E}, {0}},  // 2D
    {k_simple, 1, 0, 0x00, {0x1F}, {0}},  // 2E
    {k_simple, 1, 0, 0x00, {0x20}, {0}},  // 2F
    {k_simple, 1, 0, 0x00, {0x56}, {0}},  // 30
    {k_simple, 1, 0, 0x00, {0x57}, {0}},  // 31
    {k_simple, 1, 0, 0x00, {0x58}, {0}},  // 32
    {k_simple, 1, 0, 0x00, {0x59}, {0}},  // 33
    {k_simple, 1, 0, 0x00, {0x5A}, {0}},  // 34
    {k_simple, 1, 0, 0x00, {0x5B}, {0}},  // 35
    {k_simple, 1, 0, 0x00, {0x5C}, {0}},  // 36
    {k_simple, 1, 0, 0x00, {0x5D}, {0}},  // 37
    {k_simple, 1, 0, 0x00, {0x5E}, {0}},  // 38
    {k_simple, 1, 0, 0x00, {0x5F}, {0}},  // 39
    {k_simple, 1, 0, 0x00, {0x21}, {0}},  // 3A
    {k_simple, 1, 0, 0x00, {0x22}, {0}},  // 3B
    {k_simple, 1, 0, 0x00, {0x23}, {0}},  // 3C
    {k_simple, 1, 0, 0x00, {0x24}, {0}},  // 3D
    {k_simple, 1, 0, 0x00, {0x25}, {0}},  // 3E
    {k_simple, 1, 0, 0x00, {0x26}, {0}},  // 3F
    {k_simple, 1, 0, 0x00, {0x27}, {0}},  // 40
    {k_significant, 1, 0, 0x00, {0x60}, {0}},  // 41
    {k_simple, 1, 0, 0x00, {0x61}, {0}},  // 42
    {k_significant, 1, 0, 0x00, {0x62}, {0}},  // 43
    {k_simple, 1, 0, 0x00, {0x64}, {0}},  // 44
    {k_significant, 1, 0, 0x00, {0x66}, {0}},  // 45
    {k_simple, 1, 0, 0x00, {0x67}, {0}},  // 46
    {k_simple, 1, 0, 0x00, {0x68}, {0}},  // 47
    {k_simple, 1, 0, 0x00, {0x69}, {0}},  // 48
    {k_significant, 1, 0, 0x00, {0x6A}, {0}},  // 49
    {k_simple, 1, 0, 0x00, {0x6B}, {0}},  // 4A
    {k_simple, 1, 0, 0x00, {0x6C}, {0}},  // 4B
    {k_simple, 1, 0, 0x00, {0x6D}, {0}},  // 4C
    {k_simple, 1, 0, 0x00, {0x6F}, {0}},  // 4D
    {k_significant, 1, 0, 0x00, {0x70}, {0}},  // 4E
    {k_significant, 1, 0, 0x00, {0x72}, {0}},  // 4F
    {k_simple, 1, 0, 0x00, {0x73}, {0}},  // 50
    {k_simple, 1, 0, 0x00, {0x74}, {0}},  // 51
    {k_simple, 1, 0, 0x00, {0x75}, {0}},  // 52
    {k_significant, 1, 0, 0x00, {0x76}, {0}},  // 53
    {k_simple, 1, 0, 0x00, {0x77}, {0}},  // 54
    {k_significant, 1, 0, 0x00, {0x78}, {0}},  // 55
    {k_simple, 1, 0, 0x00, {0x7A}, {0}},  // 56
    {k_simple, 1, 0, 0x00, {0x7B}, {0}},  // 57
    {k_simple, 1, 0, 0x00, {0x7C}, {0}},  // 58
    {k_significant, 1, 0, 0x00, {0x7D}, {0}},  // 59
    {k_simple, 1, 0, 0x00, {0x7E}, {0}},  // 5A
    {k_simple, 1, 0, 0x00, {0x28}, {0}},  // 5B
    {k_simple, 1, 0, 0x00, {0x29}, {0}},  // 5C
    {k_simple, 1, 0, 0x00, {0x2A}, {0}},  // 5D
    {k_simple, 1, 0, 0x00, {0x2B}, {0}},  // 5E
    {k_simple, 1, 0, 0x00, {0x2C}, {0}},  // 5F
    {k_simple, 1, 0, 0x00, {0x2D}, {0}},  // 60
    {k_significant, 1, 0, 0x00, {0x60}, {0}},  // 61
    {k_simple, 1, 0, 0x00, {0x61}, {0}},  // 62
    {k_significant, 1, 0, 0x00, {0x62}, {0}},  // 63
    {k_simple, 1, 0, 0x00, {0x64}, {0}},  // 64
    {k_significant, 1, 0, 0x00, {0x66}, {0}},  // 65
    {k_simple, 1, 0, 0x00, {0x67}, {0}},  // 66
    {k_simple, 1, 0, 0x00, {0x68}, {0}},  // 67
    {k_simple, 1, 0, 0x00, {0x69}, {0}},  // 68
    {k_significant, 1, 0, 0x00, {0x6A}, {0}},  // 69
    {k_simple, 1, 0, 0x00, {0x6B}, {0}},  // 6A
    {k_simple, 1, 0, 0x00, {0x6C}, {0}},  // 6B
    {k_simple, 1, 0, 0x00, {0x6D}, {0}},  // 6C
    {k_simple, 1, 0, 0x00, {0x6F}, {0}},  // 6D
    {k_significant, 1, 0, 0x00, {0x70}, {0}},  // 6E
    {k_significant, 1, 0, 0x00, {0x72}, {0}},  // 6F
    {k_simple, 1, 0, 0x00, {0x73}, {0}},  // 70
    {k_simple, 1, 0, 0x00, {0x74}, {0}},  // 71
    {k_simple, 1, 0, 0x00, {0x75}, {0}},  // 72
    {k_significant, 1, 0, 0x00, {0x76}, {0}},  // 73
    {k_simple, 1, 0, 0x00, {0x77}, {0}},  // 74
    {k_significant, 1, 0, 0x00, {0x78}, {0}},  // 75
    {k_simple, 1, 0, 0x00, {0x7A}, {0}},  // 76
    {k_simple, 1, 0, 0x00, {0x7B}, {0}},  // 77
    {k_simple, 1, 0, 0x00, {0x7C}, {0}},  // 78
    {k_significant, 1, 0, 0x00, {0x7D}, {0}},  // 79
    {k_simple, 1, 0, 0x00, {0x7E}, {0}},  // 7A
    {k_simple, 1, 0, 0x00, {0x2E}, {0}},  // 7B
    {k_simple, 1, 0, 0x00, {0x2F}, {0}},  // 7C
    {k_simple, 1, 0, 0x00, {0x30}, {0}},  // 7D
    {k_simple, 1, 0, 0x00, {0x31}, {0}},  // 7E
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 7F
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 80
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 81
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // 82
    {k_simple, 1, 0, 0x00, {0x32}, {0}},  // 83
    {k_simple, 1, 0, 0x00, {0x13}, {0}},  // 84
    {k_simple, 1, 0, 0x00, {0x33}, {0}},  // 85
    {k_simple, 1, 0, 0x00, {0x34}, {0}},  // 86
    {k_simple, 1, 0, 0x00, {0x35}, {0}},  // 87
    {k_simple, 1, 0, 0x00, {0x36}, {0}},  // 88
    {k_simple, 1, 0, 0x00, {0x37}, {0}},  // 89
    {k_international, 1, 1, 0x00, {0x76}, {0x0A}},  // 8A
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // 8B
    {k_simple, 2, 0, 0x00, {0x72, 0x66}, {0}},  // 8C
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 8D
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 8E
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 8F
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 90
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // 91
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // 92
    {k_simple, 1, 0, 0x00, {0x13}, {0}},  // 93
    {k_simple, 1, 0, 0x00, {0x13}, {0}},  // 94
    {k_simple, 1, 0, 0x00, {0x38}, {0}},  // 95
    {k_simple, 1, 0, 0x00, {0x1E}, {0}},  // 96
    {k_simple, 1, 0, 0x00, {0x1E}, {0}},  // 97
    {k_simple, 1, 0, 0x00, {0x39}, {0}},  // 98
    {k_simple, 1, 0, 0x00, {0x3A}, {0}},  // 99
    {k_international, 1, 1, 0x00, {0x76}, {0x0A}},  // 9A
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // 9B
    {k_simple, 2, 0, 0x00, {0x72, 0x66}, {0}},  // 9C
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 9D
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // 9E
    {k_international, 1, 1, 0x00, {0x7D}, {0x06}},  // 9F
    {k_simple, 1, 0, 0x00, {0x11}, {0}},  // A0
    {k_simple, 1, 0, 0x00, {0x3B}, {0}},  // A1
    {k_simple, 1, 0, 0x00, {0x3C}, {0}},  // A2
    {k_simple, 1, 0, 0x00, {0x3D}, {0}},  // A3
    {k_simple, 1, 0, 0x00, {0x3E}, {0}},  // A4
    {k_simple, 1, 0, 0x00, {0x3F}, {0}},  // A5
    {k_simple, 1, 0, 0x00, {0x40}, {0}},  // A6
    {k_simple, 1, 0, 0x00, {0x41}, {0}},  // A7
    {k_simple, 1, 0, 0x00, {0x42}, {0}},  // A8
    {k_simple, 1, 0, 0x00, {0x43}, {0}},  // A9
    {k_simple, 1, 0, 0x00, {0x44}, {0}},  // AA
    {k_simple, 1, 0, 0x00, {0x13}, {0}},  // AB
    {k_simple, 1, 0, 0x00, {0x45}, {0}},  // AC
    {k_simple, 1, 0, 0x00, {0x1E}, {0}},  // AD
    {k_simple, 1, 0, 0x00, {0x46}, {0}},  // AE
    {k_simple, 1, 0, 0x00, {0x47}, {0}},  // AF
    {k_simple, 1, 0, 0x00, {0x48}, {0}},  // B0
    {k_simple, 1, 0, 0x00, {0x49}, {0}},  // B1
    {k_simple, 1, 0, 0x00, {0x58}, {0}},  // B2
    {k_simple, 1, 0, 0x00, {0x59}, {0}},  // B3
    {k_simple, 1, 0, 0x00, {0x4A}, {0}},  // B4
    {k_simple, 1, 0, 0x00, {0x4B}, {0}},  // B5
    {k_simple, 1, 0, 0x00, {0x4C}, {0}},  // B6
    {k_simple, 1, 0, 0x00, {0x4D}, {0}},  // B7
    {k_simple, 1, 0, 0x00, {0x4E}, {0}},  // B8
    {k_simple, 1, 0, 0x00, {0x57}, {0}},  // B9
    {k_simple, 1, 0, 0x00, {0x4F}, {0}},  // BA
    {k_simple, 1, 0, 0x00, {0x13}, {0}},  // BB
    {k_simple, 1, 0, 0x00, {0x50}, {0}},  // BC
    {k_simple, 1, 0, 0x00, {0x51}, {0}},  // BD
    {k_simple, 1, 0, 0x00, {0x52}, {0}},  // BE
    {k_simple, 1, 0, 0x00, {0x53}, {0}},  // BF
    {k_international, 1, 1, 0x00, {0x60}, {0x03}},  // C0
    {k_international, 1, 1, 0x00, {0x60}, {0x04}},  // C1
    {k_international, 1, 1, 0x00, {0x60}, {0x05}},  // C2
    {k_international, 1, 1, 0x00, {0x60}, {0x07}},  // C3
    {k_international, 1, 1, 0x00, {0x60}, {0x06}},  // C4
    {k_international, 1, 1, 0x00, {0x60}, {0x08}},  // C5
    {k_simple, 2, 0, 0x00, {0x60, 0x66}, {0}},  // C6
    {k_international, 1, 1, 0x00, {0x62}, {0x09}},  // C7
    {k_international, 1, 1, 0x00, {0x66}, {0x03}},  // C8
    {k_international, 1, 1, 0x00, {0x66}, {0x04}},  // C9
    {k_international, 1, 1, 0x00, {0x66}, {0x05}},  // CA
    {k_international, 1, 1, 0x00, {0x66}, {0x06}},  // CB
    {k_international, 1, 1, 0x00, {0x6A}, {0x03}},  // CC
    {k_international, 1, 1, 0x00, {0x6A}, {0x04}},  // CD
    {k_international, 1, 1, 0x00, {0x6A}, {0x05}},  // CE
    {k_international, 1, 1, 0x00, {0x6A}, {0x06}},  // CF
    {k_simple, 1, 0, 0x00, {0x65}, {0}},  // D0
    {k_international, 1, 1, 0x00, {0x70}, {0x07}},  // D1
    {k_international, 1, 1, 0x00, {0x72}, {0x03}},  // D2
    {k_international, 1, 1, 0x00, {0x72}, {0x04}},  // D3
    {k_international, 1, 1, 0x00, {0x72}, {0x05}},  // D4
    {k_international, 1, 1, 0x00, {0x72}, {0x07}},  // D5
    {k_international, 1, 1, 0x00, {0x72}, {0x06}},  // D6
    {k_simple, 1, 0, 0x00, {0x54}, {0}},  // D7
    {k_simple, 1, 0, 0x00, {0x81}, {0}},  // D8
    {k_international, 1, 1, 0x00, {0x78}, {0x03}},  // D9
    {k_international, 1, 1, 0x00, {0x78}, {0x04}},  // DA
    {k_international, 1, 1, 0x00, {0x78}, {0x05}},  // DB
    {k_international, 1, 1, 0x00, {0x78}, {0x06}},  // DC
    {k_international, 1, 1, 0x00, {0x7D}, {0x04}},  // DD
    {k_simple, 1, 0, 0x00, {0x7F}, {0}},  // DE
    {k_simple, 2, 0, 0x00, {0x76, 0x76}, {0}},  // DF
    {k_international, 1, 1, 0x00, {0x60}, {0x03}},  // E0
    {k_international, 1, 1, 0x00, {0x60}, {0x04}},  // E1
    {k_international, 1, 1, 0x00, {0x60}, {0x05}},  // E2
    {k_international, 1, 1, 0x00, {0x60}, {0x07}},  // E3
    {k_international, 1, 1, 0x00, {0x60}, {0x06}},  // E4
    {k_international, 1, 1, 0x00, {0x60}, {0x08}},  // E5
    {k_simple, 2, 0, 0x00, {0x60, 0x66}, {0}},  // E6
    {k_international, 1, 1, 0x00, {0x62}, {0x09}},  // E7
    {k_international, 1, 1, 0x00, {0x66}, {0x03}},  // E8
    {k_international, 1, 1, 0x00, {0x66}, {0x04}},  // E9
    {k_international, 1, 1, 0x00, {0x66}, {0x05}},  // EA
    {k_international, 1, 1, 0x00, {0x66}, {0x06}},  // EB
    {k_international, 1, 1, 0x00, {0x6A}, {0x03}},  // EC
    {k_international, 1, 1, 0x00, {0x6A}, {0x04}},  // ED
    {k_international, 1, 1, 0x00, {0x6A}, {0x05}},  // EE
    {k_international, 1, 1, 0x00, {0x6A}, {0x06}},  // EF
    {k_simple, 1, 0, 0x00, {0x65}, {0}},  // F0
    {k_international, 1, 1, 0x00, {0x70}, {0x07}},  // F1
    {k_international, 1, 1, 0x00, {0x72}, {0x03}},  // F2
    {k_international, 1, 1, 0x00, {0x72}, {0x04}},  // F3
    {k_international, 1, 1, 0x00, {0x72}, {0x05}},  // F4
    {k_international, 1, 1, 0x00, {0x72}, {0x07}},  // F5
    {k_international, 1, 1, 0x00, {0x72}, {0x06}},  // F6
    {k_simple, 1, 0, 0x00, {0x55}, {0}},  // F7
    {k_simple, 1, 0, 0x00, {0x81}, {0}},  // F8
    {k_international, 1, 1, 0x00, {0x78}, {0x03}},  // F9
    {k_international, 1, 1, 0x00, {0x78}, {0x04}},  // FA
    {k_international, 1, 1, 0x00, {0x78}, {0x05}},  // FB
    {k_international, 1, 1, 0x00, {0x78}, {0x06}},  // FC
    {k_international, 1, 1, 0x00, {0x7D}, {0x04}},  // FD
    {k_simple, 1, 0, 0x00, {0x7F}, {0}},  // FE
    {k_international, 1, 1, 0x00, {0x7D}, {0x06}},  // FF
};

const text_code k_general_legacy_codes[256] = {
    {k_ignore, 0, 0, 0x00, {0}, {0}},  // U+0000
    {k_unprintable, 0, 1, 0x00, {0}, {0x03}},  // U+0001
    {k_unprintable, 0, 1, 0x00, {0}, {0x04}},  // U+0002
    {k_unprintable, 0, 1, 0x00, {0}, {0x05}},  // U+0003
    {k_unprintable, 0, 1, 0x00, {0}, {0x06}},  // U+0004
    {k_unprintable, 0, 1, 0x00, {0}, {0x07}},  // U+0005
    {k_unprintable, 0, 1, 0x00, {0}, {0x08}},  // U+0006
    {k_unprintable, 0, 1, 0x00, {0}, {0x09}},  // U+0007
    {k_unprintable, 0, 1, 0x00, {0}, {0x0A}},  // U+0008
    {k_simple, 2, 0, 0x00, {0x08, 0x03}, {0}},  // U+0009
    {k_simple, 2, 0, 0x00, {0x08, 0x04}, {0}},  // U+000A
    {k_simple, 2, 0, 0x00, {0x08, 0x05}, {0}},  // U+000B
    {k_simple, 2, 0, 0x00, {0x08, 0x06}, {0}},  // U+000C
    {k_simple, 2, 0, 0x00, {0x08, 0x07}, {0}},  // U+000D
    {k_unprintable, 0, 1, 0x00, {0}, {0x0B}},  // U+000E
    {k_unprintable, 0, 1, 0x00, {0}, {0x0C}},  // U+000F
    {k_unprintable, 0, 1, 0x00, {0}, {0x0D}},  // U+0010
    {k_unprintable, 0, 1, 0x00, {0}, {0x0E}},  // U+0011
    {k_unprintable, 0, 1, 0x00, {0}, {0x0F}},  // U+0012
    {k_unprintable, 0, 1, 0x00, {0}, {0x10}},  // U+0013
    {k_unprintable, 0, 1, 0x00, {0}, {0x11}},  // U+0014
    {k_unprintable, 0, 1, 0x00, {0}, {0x12}},  // U+0015
    {k_unprintable, 0, 1, 0x00, {0}, {0x13}},  // U+0016
    {k_unprintable, 0, 1, 0x00, {0}, {0x14}},  // U+0017
    {k_unprintable, 0, 1, 0x00, {0}, {0x15}},  // U+0018
    {k_unprintable, 0, 1, 0x00, {0}, {0x16}},  // U+0019
    {k_unprintable, 0, 1, 0x00, {0}, {0x17}},  // U+001A
    {k_unprintable, 0, 1, 0x00, {0}, {0x18}},  // U+001B
    {k_unprintable, 0, 1, 0x00, {0}, {0x19}},  // U+001C
    {k_unprintable, 0, 1, 0x00, {0}, {0x1A}},  // U+001D
    {k_unprintable, 0, 1, 0x00, {0}, {0x1B}},  // U+001E
    {k_unprintable, 0, 1, 0x00, {0}, {0x1C}},  // U+001F
    {k_simple, 1, 0, 0x00, {0x07}, {0}},  // U+0020
    {k_simple, 1, 0, 0x00, {0x09}, {0}},  // U+0021
    {k_simple, 1, 0, 0x00, {0x0A}, {0}},  // U+0022
    {k_simple, 1, 0, 0x00, {0x0C}, {0}},  // U+0023
    {k_simple, 1, 0, 0x00, {0x0E}, {0}},  // U+0024
    {k_simple, 1, 0, 0x00, {0x10}, {0}},  // U+0025
    {k_simple, 1, 0, 0x00, {0x12}, {0}},  // U+0026
    {k_unprintable, 0, 1, 0x00, {0}, {0x80}},  // U+0027
    {k_simple, 1, 0, 0x00, {0x14}, {0}},  // U+0028
    {k_simple, 1, 0, 0x00, {0x16}, {0}},  // U+0029
    {k_simple, 1, 0, 0x00, {0x18}, {0}},  // U+002A
    {k_simple, 1, 0, 0x00, {0x2C}, {0}},  // U+002B
    {k_simple, 1, 0, 0x00, {0x1A}, {0}},  // U+002C
    {k_unprintable, 0, 1, 0x00, {0}, {0x82}},  // U+002D
    {k_simple, 1, 0, 0x00, {0x1C}, {0}},  // U+002E
    {k_simple, 1, 0, 0x00, {0x1E}, {0}},  // U+002F
    {k_simple, 1, 0, 0x00, {0x36}, {0}},  // U+0030
    {k_simple, 1, 0, 0x00, {0x38}, {0}},  // U+0031
    {k_simple, 1, 0, 0x00, {0x3A}, {0}},  // U+0032
    {k_simple, 1, 0, 0x00, {0x3C}, {0}},  // U+0033
    {k_simple, 1, 0, 0x00, {0x3E}, {0}},  // U+0034
    {k_simple, 1, 0, 0x00, {0x40}, {0}},  // U+0035
    {k_simple, 1, 0, 0x00, {0x42}, {0}},  // U+0036
    {k_simple, 1, 0, 0x00, {0x44}, {0}},  // U+0037
    {k_simple, 1, 0, 0x00, {0x46}, {0}},  // U+0038
    {k_simple, 1, 0, 0x00, {0x48}, {0}},  // U+0039
    {k_simple, 1, 0, 0x00, {0x20}, {0}},  // U+003A
    {k_simple, 1, 0, 0x00, {0x22}, {0}},  // U+003B
    {k_simple, 1, 0, 0x00, {0x2E}, {0}},  // U+003C
    {k_simple, 1, 0, 0x00, {0x30}, {0}},  // U+003D
    {k_simple, 1, 0, 0x00, {0x32}, {0}},  // U+003E
    {k_simple, 1, 0, 0x00, {0x24}, {0}},  // U+003F
    {k_simple, 1, 0, 0x00, {0x26}, {0}},  // U+0040
    {k_simple, 1, 0, 0x00, {0x4A}, {0}},  // U+0041
    {k_simple, 1, 0, 0x00, {0x4C}, {0}},  // U+0042
    {k_simple, 1, 0, 0x00, {0x4D}, {0}},  // U+0043
    {k_simple, 1, 0, 0x00, {0x4F}, {0}},  // U+0044
    {k_simple, 1, 0, 0x00, {0x51}, {0}},  // U+0045
    {k_simple, 1, 0, 0x00, {0x53}, {0}},  // U+0046
    {k_simple, 1, 0, 0x00, {0x55}, {0}},  // U+0047
    {k_simple, 1, 0, 0x00, {0x57}, {0}},  // U+0048
    {k_simple, 1, 0, 0x00, {0x59}, {0}},  // U+0049
    {k_simple, 1, 0, 0x00, {0x5B}, {0}},  // U+004A
    {k_simple, 1, 0, 0x00, {0x5C}, {0}},  // U+004B
    {k_simple, 1, 0, 0x00, {0x5E}, {0}},  // U+004C
    {k_simple, 1, 0, 0x00, {0x60}, {0}},  // U+004D
    {k_simple, 1, 0, 0x00, {0x62}, {0}},  // U+004E
    {k_simple, 1, 0, 0x00, {0x64}, {0}},  // U+004F
    {k_simple, 1, 0, 0x00, {0x66}, {0}},  // U+0050
    {k_simple, 1, 0, 0x00, {0x68}, {0}},  // U+0051
    {k_simple, 1, 0, 0x00, {0x69}, {0}},  // U+0052
    {k_simple, 1, 0, 0x00, {0x6B}, {0}},  // U+0053
    {k_simple, 1, 0, 0x00, {0x6D}, {0}},  // U+0054
    {k_simple, 1, 0, 0x00, {0x6F}, {0}},  // U+0055
    {k_simple, 1, 0, 0x00, {0x71}, {0}},  // U+0056
    {k_simple, 1, 0, 0x00, {0x73}, {0}},  // U+0057
    {k_simple, 1, 0, 0x00, {0x75}, {0}},  // U+0058
    {k_simple, 1, 0, 0x00, {0x76}, {0}},  // U+0059
    {k_simple, 1, 0, 0x00, {0x78}, {0}},  // U+005A
    {k_simple, 1, 0, 0x00, {0x27}, {0}},  // U+005B
    {k_simple, 1, 0, 0x00, {0x29}, {0}},  // U+005C
    {k_simple, 1, 0, 0x00, {0x2A}, {0}},  // U+005D
    {k_simple, 2, 0, 0x00, {0x2B, 0x02}, {0}},  // U+005E
    {k_simple, 2, 0, 0x00, {0x2B, 0x03}, {0}},  // U+005F
    {k_simple, 2, 0, 0x00, {0x2B, 0x07}, {0}},  // U+0060
    {k_simple, 1, 0, 0x00, {0x4A}, {0}},  // U+0061
    {k_simple, 1, 0, 0x00, {0x4C}, {0}},  // U+0062
    {k_simple, 1, 0, 0x00, {0x4D}, {0}},  // U+0063
    {k_simple, 1, 0, 0x00, {0x4F}, {0}},  // U+0064
    {k_simple, 1, 0, 0x00, {0x51}, {0}},  // U+0065
    {k_simple, 1, 0, 0x00, {0x53}, {0}},  // U+0066
    {k_simple, 1, 0, 0x00, {0x55}, {0}},  // U+0067
    {k_simple, 1, 0, 0x00, {0x57}, {0}},  // U+0068
    {k_simple, 1, 0, 0x00, {0x59}, {0}},  // U+0069
    {k_simple, 1, 0, 0x00, {0x5B}, {0}},  // U+006A
    {k_simple, 1, 0, 0x00, {0x5C}, {0}},  // U+006B
    {k_simple, 1, 0, 0x00, {0x5E}, {0}},  // U+006C
    {k_simple, 1, 0, 0x00, {0x60}, {0}},  // U+006D
    {k_simple, 1, 0, 0x00, {0x62}, {0}},  // U+006E
    {k_simple, 1, 0, 0x00, {0x64}, {0}},  // U+006F
    {k_simple, 1, 0, 0x00, {0x66}, {0}},  // U+0070
    {k_simple, 1, 0, 0x00, {0x68}, {0}},  // U+0071
    {k_simple, 1, 0, 0x00, {0x69}, {0}},  // U+0072
    {k_simple, 1, 0, 0x00, {0x6B}, {0}},  // U+0073
    {k_simple, 1, 0, 0x00, {0x6D}, {0}},  // U+0074
    {k_simple, 1, 0, 0x00, {0x6F}, {0}},  // U+0075
    {k_simple, 1, 0, 0x00, {0x71}, {0}},  // U+0076
    {k_simple, 1, 0, 0x00, {0x73}, {0}},  // U+0077
    {k_simple, 1, 0, 0x00, {0x75}, {0}},  // U+0078
    {k_simple, 1, 0, 0x00, {0x76}, {0}},  // U+0079
    {k_simple, 1, 0, 0x00, {0x78}, {0}},  // U+007A
    {k_simple, 2, 0, 0x00, {0x2B, 0x09}, {0}},  // U+007B
    {k_simple, 2, 0, 0x00, {0x2B, 0x0B}, {0}},  // U+007C
    {k_simple, 2, 0, 0x00, {0x2B, 0x0D}, {0}},  // U+007D
    {k_simple, 2, 0, 0x00, {0x2B, 0x0F}, {0}},  // U+007E
    {k_unprintable, 0, 1, 0x00, {0}, {0x1D}},  // U+007F
    {k_unprintable, 0, 1, 0x00, {0}, {0x1E}},  // U+0080
    {k_unprintable, 0, 1, 0x00, {0}, {0x1F}},  // U+0081
    {k_unprintable, 0, 1, 0x00, {0}, {0x20}},  // U+0082
    {k_unprintable, 0, 1, 0x00, {0}, {0x21}},  // U+0083
    {k_unprintable, 0, 1, 0x00, {0}, {0x22}},  // U+0084
    {k_unprintable, 0, 1, 0x00, {0}, {0x23}},  // U+0085
    {k_unprintable, 0, 1, 0x00, {0}, {0x24}},  // U+0086
    {k_unprintable, 0, 1, 0x00, {0}, {0x25}},  // U+0087
    {k_unprintable, 0, 1, 0x00, {0}, {0x26}},  // U+0088
    {k_unprintable, 0, 1, 0x00, {0}, {0x27}},  // U+0089
    {k_unprintable, 0, 1, 0x00, {0}, {0x28}},  // U+008A
    {k_unprintable, 0, 1, 0x00, {0}, {0x29}},  // U+008B
    {k_unprintable, 0, 1, 0x00, {0}, {0x2A}},  // U+008C
    {k_unprintable, 0, 1, 0x00, {0}, {0x2B}},  // U+008D
    {k_unprintable, 0, 1, 0x00, {0}, {0x2C}},  // U+008E
    {k_unprintable, 0, 1, 0x00, {0}, {0x2D}},  // U+008F
    {k_unprintable, 0, 1, 0x00, {0}, {0x2E}},  // U+0090
    {k_unprintable, 0, 1, 0x00, {0}, {0x2F}},  // U+0091
    {k_unprintable, 0, 1, 0x00, {0}, {0x30}},  // U+0092
    {k_unprintable, 0, 1, 0x00, {0}, {0x31}},  // U+0093
    {k_unprintable, 0, 1, 0x00, {0}, {0x32}},  // U+0094
    {k_unprintable, 0, 1, 0x00, {0}, {0x33}},  // U+0095
    {k_unprintable, 0, 1, 0x00, {0}, {0x34}},  // U+0096
    {k_unprintable, 0, 1, 0x00, {0}, {0x35}},  // U+0097
    {k_unprintable, 0, 1, 0x00, {0}, {0x36}},  // U+0098
    {k_unprintable, 0, 1, 0x00, {0}, {0x37}},  // U+0099
    {k_unprintable, 0, 1, 0x00, {0}, {0x38}},  // U+009A
    {k_unprintable, 0, 1, 0x00, {0}, {0x39}},  // U+009B
    {k_unprintable, 0, 1, 0x00, {0}, {0x3A}},  // U+009C
    {k_unprintable, 0, 1, 0x00, {0}, {0x3B}},  // U+009D
    {k_unprintable, 0, 1, 0x00, {0}, {0x3C}},  // U+009E
    {k_unprintable, 0, 1, 0x00, {0}, {0x3D}},  // U+009F
    {k_simple, 2, 0, 0x00, {0x08, 0x02}, {0}},  // U+00A0
    {k_simple, 2, 0, 0x00, {0x2B, 0x10}, {0}},  // U+00A1
    {k_simple, 2, 0, 0x00, {0x34, 0xA6}, {0}},  // U+00A2
    {k_simple, 2, 0, 0x00, {0x34, 0xA7}, {0}},  // U+00A3
    {k_simple, 2, 0, 0x00, {0x34, 0xA8}, {0}},  // U+00A4
    {k_simple, 2, 0, 0x00, {0x34, 0xA9}, {0}},  // U+00A5
    {k_simple, 2, 0, 0x00, {0x2B, 0x11}, {0}},  // U+00A6
    {k_simple, 2, 0, 0x00, {0x34, 0xAA}, {0}},  // U+00A7
    {k_simple, 2, 0, 0x00, {0x2B, 0x12}, {0}},  // U+00A8
    {k_simple, 2, 0, 0x00, {0x34, 0xAB}, {0}},  // U+00A9
    {k_international, 1, 1, 0x00, {0x4A}, {0x03}},  // U+00AA
    {k_simple, 2, 0, 0x00, {0x33, 0x05}, {0}},  // U+00AB
    {k_simple, 2, 0, 0x00, {0x34, 0xAC}, {0}},  // U+00AC
    {k_unprintable, 0, 1, 0x00, {0}, {0x83}},  // U+00AD
    {k_simple, 2, 0, 0x00, {0x34, 0xAD}, {0}},  // U+00AE
    {k_simple, 2, 0, 0x00, {0x2B, 0x13}, {0}},  // U+00AF
    {k_simple, 2, 0, 0x00, {0x34, 0xAE}, {0}},  // U+00B0
    {k_simple, 2, 0, 0x00, {0x33, 0x04}, {0}},  // U+00B1
    {k_simple, 1, 0, 0x00, {0x3A}, {0}},  // U+00B2
    {k_simple, 1, 0, 0x00, {0x3C}, {0}},  // U+00B3
    {k_simple, 2, 0, 0x00, {0x2B, 0x14}, {0}},  // U+00B4
    {k_simple, 2, 0, 0x00, {0x34, 0xAF}, {0}},  // U+00B5
    {k_simple, 2, 0, 0x00, {0x34, 0xB0}, {0}},  // U+00B6
    {k_simple, 2, 0, 0x00, {0x34, 0xB1}, {0}},  // U+00B7
    {k_simple, 2, 0, 0x00, {0x2B, 0x15}, {0}},  // U+00B8
    {k_simple, 1, 0, 0x00, {0x38}, {0}},  // U+00B9
    {k_international, 1, 1, 0x00, {0x64}, {0x03}},  // U+00BA
    {k_simple, 2, 0, 0x00, {0x33, 0x07}, {0}},  // U+00BB
    {k_simple, 2, 0, 0x00, {0x37, 0x12}, {0}},  // U+00BC
    {k_simple, 2, 0, 0x00, {0x37, 0x16}, {0}},  // U+00BD
    {k_simple, 2, 0, 0x00, {0x37, 0x1A}, {0}},  // U+00BE
    {k_simple, 2, 0, 0x00, {0x2B, 0x16}, {0}},  // U+00BF
    {k_international, 1, 1, 0x00, {0x4A}, {0x0F}},  // U+00C0
    {k_international, 1, 1, 0x00, {0x4A}, {0x0E}},  // U+00C1
    {k_international, 1, 1, 0x00, {0x4A}, {0x12}},  // U+00C2
    {k_international, 1, 1, 0x00, {0x4A}, {0x19}},  // U+00C3
    {k_international, 1, 1, 0x00, {0x4A}, {0x13}},  // U+00C4
    {k_international, 1, 1, 0x00, {0x4A}, {0x1A}},  // U+00C5
    {k_simple, 2, 0, 0x00, {0x4A, 0x51}, {0}},  // U+00C6
    {k_international, 1, 1, 0x00, {0x4D}, {0x1C}},  // U+00C7
    {k_international, 1, 1, 0x00, {0x51}, {0x0F}},  // U+00C8
    {k_international, 1, 1, 0x00, {0x51}, {0x0E}},  // U+00C9
    {k_international, 1, 1, 0x00, {0x51}, {0x12}},  // U+00CA
    {k_international, 1, 1, 0x00, {0x51}, {0x13}},  // U+00CB
    {k_international, 1, 1, 0x00, {0x59}, {0x0F}},  // U+00CC
    {k_international, 1, 1, 0x00, {0x59}, {0x0E}},  // U+00CD
    {k_international, 1, 1, 0x00, {0x59}, {0x12}},  // U+00CE
    {k_international, 1, 1, 0x00, {0x59}, {0x13}},  // U+00CF
    {k_international, 1, 1, 0x00, {0x4F}, {0x68}},  // U+00D0
    {k_international, 1, 1, 0x00, {0x62}, {0x19}},  // U+00D1
    {k_international, 1, 1, 0x00, {0x64}, {0x0F}},  // U+00D2
    {k_international, 1, 1, 0x00, {0x64}, {0x0E}},  // U+00D3
    {k_international, 1, 1, 0x00, {0x64}, {0x12}},  // U+00D4
    {k_international, 1, 1, 0x00, {0x64}, {0x19}},  // U+00D5
    {k_international, 1, 1, 0x00, {0x64}, {0x13}},  // U+00D6
    {k_simple, 2, 0, 0x00, {0x33, 0x09}, {0}},  // U+00D7
    {k_international, 1, 1, 0x00, {0x64}, {0x21}},  // U+00D8
    {k_international, 1, 1, 0x00, {0x6F}, {0x0F}},  // U+00D9
    {k_international, 1, 1, 0x00, {0x6F}, {0x0E}},  // U+00DA
    {k_international, 1, 1, 0x00, {0x6F}, {0x12}},  // U+00DB
    {k_international, 1, 1, 0x00, {0x6F}, {0x13}},  // U+00DC
    {k_international, 1, 1, 0x00, {0x76}, {0x0E}},  // U+00DD
    {k_simple, 2, 0, 0x00, {0x6D, 0x57}, {0}},  // U+00DE
    {k_simple, 2, 0, 0x00, {0x6B, 0x6B}, {0}},  // U+00DF
    {k_international, 1, 1, 0x00, {0x4A}, {0x0F}},  // U+00E0
    {k_international, 1, 1, 0x00, {0x4A}, {0x0E}},  // U+00E1
    {k_international, 1, 1, 0x00, {0x4A}, {0x12}},  // U+00E2
    {k_international, 1, 1, 0x00, {0x4A}, {0x19}},  // U+00E3
    {k_international, 1, 1, 0x00, {0x4A}, {0x13}},  // U+00E4
    {k_international, 1, 1, 0x00, {0x4A}, {0x1A}},  // U+00E5
    {k_simple, 2, 0, 0x00, {0x4A, 0x51}, {0}},  // U+00E6
    {k_international, 1, 1, 0x00, {0x4D}, {0x1C}},  // U+00E7
    {k_international, 1, 1, 0x00, {0x51}, {0x0F}},  // U+00E8
    {k_international, 1, 1, 0x00, {0x51}, {0x0E}},  // U+00E9
    {k_international, 1, 1, 0x00, {0x51}, {0x12}},  // U+00EA
    {k_international, 1, 1, 0x00, {0x51}, {0x13}},  // U+00EB
    {k_international, 1, 1, 0x00, {0x59}, {0x0F}},  // U+00EC
    {k_international, 1, 1, 0x00, {0x59}, {0x0E}},  // U+00ED
    {k_international, 1, 1, 0x00, {0x59}, {0x12}},  // U+00EE
    {k_international, 1, 1, 0x00, {0x59}, {0x13}},  // U+00EF
    {k_international, 1, 1, 0x00, {0x4F}, {0x68}},  // U+00F0
    {k_international, 1, 1, 0x00, {0x62}, {0x19}},  // U+00F1
    {k_international, 1, 1, 0x00, {0x64}, {0x0F}},  // U+00F2
    {k_international, 1, 1, 0x00, {0x64}, {0x0E}},  // U+00F3
    {k_international, 1, 1, 0x00, {0x64}, {0x12}},  // U+00F4
    {k_international, 1, 1, 0x00, {0x64}, {0x19}},  // U+00F5
    {k_international, 1, 1, 0x00, {0x64}, {0x13}},  // U+00F6
    {k_simple, 2, 0, 0x00, {0x33, 0x0A}, {0}},  // U+00F7
    {k_international, 1, 1, 0x00, {0x64}, {0x21}},  // U+00F8
    {k_international, 1, 1, 0x00, {0x6F}, {0x0F}},  // U+00F9
    {k_international, 1, 1, 0x00, {0x6F}, {0x0E}},  // U+00FA
    {k_international, 1, 1, 0x00, {0x6F}, {0x12}},  // U+00FB
    {k_international, 1, 1, 0x00, {0x6F}, {0x13}},  // U+00FC
    {k_international, 1, 1, 0x00, {0x76}, {0x0E}},  // U+00FD
    {k_simple, 2, 0, 0x00, {0x6D, 0x57}, {0}},  // U+00FE
    {k_international, 1, 1, 0x00, {0x76}, {0x13}},  // U+00FF
};

}  // namespace jet::detail
// clang-format on
