// A backend that stands in for the MySQL server and the Access driver where a
// test is about the pages themselves. Its conversion goes through the same
// bracket, counters, stop points and error handler as the real one, one
// simulated record at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_thread.h"
#include "wizard/wizard_backend.h"

namespace wizard_test {

class fake_backend : public wizard_backend {
 public:
  void connect(qmoor_convertor& conv) override {
    ++connects;
    if (on_connect)
      on_connect(conv);
  }
  std::vector<std::string> databases(qmoor_convertor&) override { return database_names; }
  std::vector<std::string> tables(qmoor_convertor&) override { return table_names; }
  std::map<std::string, table_facts> facts;
  std::map<std::string, table_facts> table_details(qmoor_convertor&) override { return facts; }
  std::vector<std::string> access_table_names;
  std::vector<std::string> access_tables(const std::string&) override { return access_table_names; }
  void check_access_file(const std::string& path) override {
    checked.push_back(path);
    if (!access_file_ok)
      throw tk_exception("File '%s' does not comply with MS Access format.", path,
                         tk_severity::ends_conversion);
  }

  // Records per table (0 when not listed); the error to raise at a record.
  std::map<std::string, std::uint32_t> records;
  std::map<std::pair<std::string, std::uint32_t>, tk_exception> record_errors;

  void convert(qmoor_convertor& conv) override {
    init_conversion bracket(conv.done);
    converted.clear();
    conv.completed = false;
    conv.published = false;
    conv.reset_totals();
    bool ended_early = false;
    conv.table_count = static_cast<std::uint32_t>(conv.tables.size());
    std::size_t at = 0;
    for (const std::string& name : conv.tables) {
      conv.set_table_state(at, udb_converter::k_table_converting);
      try {
        conv.set_table_name(name);
        conv.record_count = records.count(name) ? records[name] : 0;
        conv.record_index = 0;
        converted.push_back(name);
        for (std::uint32_t r = 0; r < conv.record_count; ++r) {
          tk_stop_point();
          wait_at_gate(name, r);
          auto it = record_errors.find({name, r});
          if (it != record_errors.end()) {
            error_handler::instance().set_record_context(name, r + 1);
            conv.records_failed = conv.records_failed + 1;
            error_handler::instance().handle(it->second, false);
          } else {
            conv.records_written = conv.records_written + 1;
          }
          conv.record_index = r + 1;
        }
        conv.tables_written = conv.tables_written + 1;
        conv.set_table_state(at, udb_converter::k_table_written);
      } catch (const tk_exception& e) {
        error_handler::instance().set_context(name);
        conv.tables_failed = conv.tables_failed + 1;
        conv.set_table_state(at, udb_converter::k_table_failed);
        try {
          error_handler::instance().handle(e, false);
        } catch (const tk_final_exception&) {
          ended_early = true;
          break;
        }
      } catch (const tk_final_exception&) {
        stopped = true;
        ended_early = true;
        break;
      }
      conv.table_index = conv.table_index + 1;
      ++at;
    }
    error_handler::instance().set_context("");
    // Like the real run: the whole list went through, the file is published.
    if (!ended_early) {
      conv.completed = true;
      conv.published = true;
    }
  }

  // A gate the conversion waits at, at one record of one table, until the
  // test opens it (or a stop is requested).
  void close_gate(const std::string& table, std::uint32_t record) {
    std::lock_guard<std::mutex> lock(gate_lock);
    gate_table = table;
    gate_record = record;
    gate_open = false;
  }
  void open_gate() {
    {
      std::lock_guard<std::mutex> lock(gate_lock);
      gate_open = true;
    }
    gate_cv.notify_all();
  }
  bool at_gate() const { return reached_gate.load(); }

  std::function<void(qmoor_convertor&)> on_connect;
  std::vector<std::string> database_names;
  std::vector<std::string> table_names;
  bool access_file_ok = true;
  int connects = 0;
  std::vector<std::string> checked;
  std::vector<std::string> converted;
  std::atomic<bool> stopped{false};

 private:
  void wait_at_gate(const std::string& table, std::uint32_t record) {
    std::unique_lock<std::mutex> lock(gate_lock);
    if (gate_open || table != gate_table || record != gate_record)
      return;
    reached_gate = true;
    // Polls the stop flag: a stop request does not signal this gate.
    while (!gate_open && !tk_stop_requested())
      gate_cv.wait_for(lock, std::chrono::milliseconds(10));
    tk_stop_point();
  }

  std::mutex gate_lock;
  std::condition_variable gate_cv;
  std::string gate_table;
  std::uint32_t gate_record = 0;
  bool gate_open = true;
  std::atomic<bool> reached_gate{false};
};

}  // namespace wizard_test
