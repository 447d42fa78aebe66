// The facts of one finished conversion in a few words, shared by the agent's
// last line and the wizard's last page: counts with thousands separators,
// file sizes in B, KB, MB or GB, durations in seconds or minutes.
#pragma once

#include <cstdint>
#include <string>

class udb_converter;

// 47273 -> "47,273".
std::string summary_count(std::uint64_t n);
// 2202009 -> "2.1 MB"; below 1 KB in bytes ("512 B"); units of 1024.
std::string summary_size(std::uint64_t bytes);
// 1.23 -> "1.2 s"; 75 -> "1 min 15 s"; 4000 -> "1 h 6 min".
std::string summary_duration(double seconds);

// "Done: 16 tables, 47,273 records, 3 errors, 1.2 s -> /path/file.mdb (2.1 MB)":
// the tables and records written, the errors met (refused records, records
// stored with a reported change, reports about a table as a whole, failed
// tables), the time taken, the destination and its size. The
// file's size is read from the disk; a missing file shows "(no file)".
std::string summary_line(const udb_converter& totals, double seconds, const std::string& dest);
