// Cost per value of building and converting ole_variant values, as the MySQL
// driver does for every value of every row (text -> typed value) and as the
// trace and default-value code do (value -> text).
//
//   build/bench/bench_ole_variant [--benchmark_filter=FromString]
//
// FromString/<type> builds a new value from text (ole_variant::from_string);
// Refill/<type> converts into one value reused row after row
// (assign_from_string), which is what a driver that keeps its record does;
// ToString/<type> prints a value; Field copies a value into a udb_field.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ole/ole_variant.h"
#include "udb/udb_record.h"

namespace {

struct sample {
  const char* label;
  VARTYPE vt;
  std::vector<std::string> texts;  // a few different values, used in turn
};

const std::vector<sample>& samples() {
  static const std::vector<sample> s = {
      {"I1", VT_I1, {"-7", "12", "127"}},
      {"UI1", VT_UI1, {"7", "200", "255"}},
      {"I2", VT_I2, {"-32768", "1234", "7"}},
      {"UI2", VT_UI2, {"65535", "2005", "7"}},
      {"I4", VT_I4, {"-2147483648", "123456", "42"}},
      {"UI4", VT_UI4, {"4294967295", "123456", "42"}},
      {"I8", VT_I8, {"-9223372036854775808", "1234567890123", "42"}},
      {"UI8", VT_UI8, {"18446744073709551615", "1234567890123", "42"}},
      {"R4", VT_R4, {"1.5", "-3.25e10", "0.001"}},
      {"R8", VT_R8, {"3.141592653589793", "-2.5e-300", "12345.678"}},
      {"CY", VT_CY, {"12.34", "-922337203685477.5808", "0.0001"}},
      {"DECIMAL", VT_DECIMAL, {"1234.5600", "-0.001", "79228162514264337593543950335"}},
      {"BOOL", VT_BOOL, {"1", "0", "true"}},
      {"DATE_datetime",
       VT_DATE,
       {"2005-08-29 10:11:12", "1999-12-31 23:59:59", "2024-02-29 00:00:01"}},
      {"DATE_date", VT_DATE, {"2005-08-29", "1999-12-31", "2024-02-29"}},
      {"DATE_time", VT_DATE, {"10:11:12", "23:59:59.5", "00:00:00"}},
      {"DATE_zero", VT_DATE, {"0000-00-00 00:00:00", "0000-00-00", "0000-00-00 00:00:00"}},
      {"BSTR_short", VT_BSTR, {"abc", "hello world", "x"}},
      {"BSTR_64", VT_BSTR, {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')}},
      {"BLOB_hex_32",
       VT_BLOB,
       {"0x" + std::string(64, 'A'), std::string(64, '0'), "0x" + std::string(64, 'f')}},
  };
  return s;
}

void from_string(benchmark::State& state, const sample* s) {
  std::size_t i = 0;
  for (auto _ : state) {
    ole_variant v = ole_variant::from_string(s->texts[i], s->vt);
    benchmark::DoNotOptimize(v);
    i = i + 1 == s->texts.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void refill(benchmark::State& state, const sample* s) {
  std::size_t i = 0;
  ole_variant v;
  for (auto _ : state) {
    v.assign_from_string(s->texts[i], s->vt);
    benchmark::DoNotOptimize(v);
    i = i + 1 == s->texts.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void to_string(benchmark::State& state, const sample* s) {
  std::vector<ole_variant> values;
  for (const auto& t : s->texts)
    values.push_back(ole_variant::from_string(t, s->vt));
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = values[i].to_string();
    benchmark::DoNotOptimize(text);
    i = i + 1 == values.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void field_copy(benchmark::State& state, const sample* s) {
  ole_variant value = ole_variant::from_string(s->texts[0], s->vt);
  const std::string name = "customer_id";
  for (auto _ : state) {
    udb_field f(name, 11, value);
    benchmark::DoNotOptimize(f);
  }
  state.SetItemsProcessed(state.iterations());
}

// One row of a typical table: the driver builds a record of 8 fields.
void record_row(benchmark::State& state) {
  static const char* names[] = {"id",    "customer_id", "name",   "email",
                                "price", "created",     "active", "note"};
  static const VARTYPE types[] = {VT_I4,      VT_I4,   VT_BSTR, VT_BSTR,
                                  VT_DECIMAL, VT_DATE, VT_I1,   VT_BSTR};
  static const char* texts[] = {
      "123456", "42",        "Jane Doe", "jane.doe@example.com", "1234.50", "2005-08-29 10:11:12",
      "1",      "short note"};
  for (auto _ : state) {
    udb_record r;
    for (int c = 0; c < 8; ++c)
      r.emplace(names[c], 0u, ole_variant::from_string(texts[c], types[c]));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}

const bool registered = [] {
  for (const auto& s : samples()) {
    benchmark::RegisterBenchmark((std::string("FromString/") + s.label).c_str(), from_string, &s);
    benchmark::RegisterBenchmark((std::string("Refill/") + s.label).c_str(), refill, &s);
    benchmark::RegisterBenchmark((std::string("ToString/") + s.label).c_str(), to_string, &s);
  }
  benchmark::RegisterBenchmark("Field/I4", field_copy, &samples()[4]);
  benchmark::RegisterBenchmark("Field/BSTR_64", field_copy, &samples()[18]);
  benchmark::RegisterBenchmark("RecordRow/8_fields", record_row);
  return true;
}();

}  // namespace
