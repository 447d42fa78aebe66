/*
 * Builds the parts of a finished conversion's summary: counts with commas, sizes in 1024-based
 * units and short durations. summary_line puts these together from the converter's atomic totals
 * and the size of the destination file on disk. Each call builds a new string and keeps nothing
 * between calls.
 */
#include "engine/run_summary.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/qmoor_convertor.h"

std::string summary_count(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  // The first group holds 1 to 3 digits so the rest split evenly into threes: "47273" has 5
  // digits, so "47" comes first, then ",273"; "123" gets no comma.
  const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (std::size_t i = first; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits, i, 3);
  }
  return out;
}

std::string summary_size(std::uint64_t bytes) {
  if (bytes < 1024)
    return std::to_string(bytes) + " B";
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Divides until the value is below 1024 or TB is reached: 2202009 / 1024 is about 2150.4 KB, /
  // 1024 is about 2.1 MB, shown with one decimal because it is below 10.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string summary_duration(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, seconds < 10 ? "%.1f s" : "%.0f s", seconds);
    return text;
  }
  // Rounded to whole seconds from a minute on; 75 gives "1 min 15 s", and 4000 gives 1 h and 400
  // s, shown as "1 h 6 min", with the seconds dropped.
  const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
  if (whole < 3600)
    std::snprintf(text, sizeof text, "%llu min %llu s", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%llu h %llu min",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole % 3600 / 60));
  return text;
}

std::string summary_line(const udb_converter& totals, double seconds, const std::string& dest) {
  const std::uint64_t tables = totals.tables_written.load();
  const std::uint64_t records = totals.records_written.load();
  // The error count adds refused records, records stored with a report, whole-table reports and
  // failed tables.
  const std::uint64_t errors = totals.records_failed.load() + totals.records_reported.load() +
                               totals.table_reports.load() + totals.tables_failed.load();
  std::string line = "Done: " + summary_count(tables) + (tables == 1 ? " table, " : " tables, ") +
                     summary_count(records) + (records == 1 ? " record, " : " records, ") +
                     summary_count(errors) + (errors == 1 ? " error, " : " errors, ") +
                     summary_duration(seconds) + " -> " + dest;
  std::error_code ec;
  // The error_code overload does not throw; a missing or unreadable file sets ec and shows "(no
  // file)".
  const std::uintmax_t size = std::filesystem::file_size(dest, ec);
  line += ec ? std::string(" (no file)") : " (" + summary_size(size) + ")";
  return line;
}
