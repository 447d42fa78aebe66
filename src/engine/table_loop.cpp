#include "engine/table_loop.h"

#include <algorithm>
#include <memory>

#include "dao/dao_exception.h"
#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_thread.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"
#include "udb/udb_driver.h"
#include "udb/udb_validator.h"

namespace {

constexpr const char* k_not_conform =
    "The structure of data source does not conform to the destination table.";

}  // namespace

table_loop::table_loop(udb_converter& settings, udb_database& source, udb_database& destination,
                       udb_validator& table_names, error_handler& handler)
    : settings_(settings),
      source_(source),
      destination_(destination),
      table_names_(table_names),
      handler_(handler) {}

void table_loop::run() {
  std::size_t position = 0;
  for (const std::string& name : settings_.tables) {
    const std::size_t at = position++;
    skipped_ = false;
    creating_ = {};
    settings_.set_table_state(at, udb_converter::k_table_converting);
    try {
      convert_table(name);
      if (!creating_.first.empty())
        created_.push_back(creating_);
      settings_.set_table_state(
          at, skipped_ ? udb_converter::k_table_skipped : udb_converter::k_table_written);
      std::atomic<std::uint32_t>& total =
          skipped_ ? settings_.tables_skipped : settings_.tables_written;
      total.store(total.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } catch (const tk_exception& e) {
      settings_.set_table_state(at, udb_converter::k_table_failed);
      settings_.tables_failed.store(settings_.tables_failed.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
      handler_.set_context(name);
      handler_.handle(e, false);
    }
    settings_.table_index.store(settings_.table_index.load(std::memory_order_relaxed) + 1,
                                std::memory_order_relaxed);
  }
}

void table_loop::convert_table(const std::string& name) {
  // The wizard's Cancel: the worker was asked to stop (tk_final_exception).
  tk_stop_point();
  settings_.set_table_name(name);
  tk_trace(2, "Processing table %s", name.c_str());
  settings_.record_count.store(0, std::memory_order_relaxed);
  settings_.record_index.store(0, std::memory_order_relaxed);

  if (out_ != nullptr && !source_.is_table_exist(name)) {
    std::fprintf(out_, "Table %s not exists\n", tk_printable(name).c_str());
    std::fflush(out_);
    skipped_ = true;
    return;
  }
  ++found_;

  // Declared in this order so that the destination is released first.
  std::unique_ptr<udb_recordset> source = source_.get_table(
      name, udb_mode_read_only | (settings_.tab_def ? udb_mode_definition_only : 0));
  TK_ASSERT(source != nullptr);

  const bool acceptable = table_names_.is_acceptable(name);
  const std::string dest_name = acceptable ? name : table_names_.get_safe_name(name);

  if (destination_.is_table_exist(dest_name)) {
    if (settings_.mode == k_mode_skip_tables) {
      skipped_ = true;
      return;
    }
    if (settings_.mode == k_mode_overwrite_tables) {
      destination_.delete_tab(dest_name);
      overwritten_.push_back(dest_name);
    }
  }

  const udb_indexes no_indexes;
  udb_indexes with_keys;
  const udb_indexes* indexes = settings_.skip_idx ? &no_indexes : &source->indexes();
  const bool creates = !destination_.is_table_exist(dest_name);
  if (creates && !settings_.skip_rel && !settings_.skip_idx) {
    // A foreign key into another table of the run needs an index over its
    // columns, in the referenced key's order, for the relationship: made
    // with the table now (cheaper than later), unless the source has it,
    // under the relationship's source name, by which the relationship then
    // takes it over as its hidden foreign-key index.
    for (const udb_relationship& r : source_.relationships()) {
      if (r.child_table != name || r.fk_fields.empty() ||
          std::find(settings_.tables.begin(), settings_.tables.end(), r.parent_table) ==
              settings_.tables.end())
        continue;
      const bool covered = std::any_of(indexes->begin(), indexes->end(),
                                       [&](const udb_index& i) { return i.fields == r.fk_fields; });
      if (covered)
        continue;
      if (indexes != &with_keys) {
        with_keys = *indexes;
        indexes = &with_keys;
      }
      udb_index key;
      key.name = r.name.empty() ? "FK_" + r.parent_table + "_" + name : r.name;
      key.fields = r.fk_fields;
      if (with_keys.is_acceptable_name(key.name))
        with_keys.append(std::move(key));
    }
  }

  // The name is taken as soon as a table of that name may exist, also when
  // creating it failed half-way, so that no later table is given it.
  auto reserve_name = [&] {
    if (!acceptable) {
      tk_trace(2, "Store generated table name '%s'", dest_name.c_str());
      table_names_.add_name_in_use(dest_name);
    }
    table_names_.add_reserved_word(dest_name);
  };
  std::unique_ptr<udb_recordset> destination;
  try {
    destination = destination_.create_table(dest_name, source->schema(), *indexes);
  } catch (const tk_exception&) {
    if (destination_.is_table_exist(dest_name))
      reserve_name();
    throw;
  }
  reserve_name();
  TK_ASSERT(destination != nullptr);
  if (creates)
    creating_ = {name, dest_name};

  if (settings_.mode == k_mode_merge && !source->schema().conform_to(destination->schema()))
    throw tk_exception(k_not_conform, tk_severity::reported);
  destination->set_source_schema(source->schema());
  tk_trace(1, "Table structure has been written");

  // The count, and the table's line with it, come as soon as the source
  // has counted the rows, which it may still be doing while the first rows
  // are copied; at the latest before anything else is reported about the
  // table, so that the output reads as if the count had come first.
  announced_ = false;
  if (settings_.tab_def) {
    announce(*source, name);
    report_losses(*source, *destination, name);
    return;
  }
  try {
    copy_records(*source, *destination, name);
  } catch (...) {
    // What ends the table is reported after its line, when the count came,
    // and after what was lost until then.
    try {
      announce(*source, name);
      report_losses(*source, *destination, name);
    } catch (...) {
    }
    throw;
  }
  announce(*source, name);
  report_losses(*source, *destination, name);
}

void table_loop::create_relationships() {
  if (settings_.skip_rel)
    return;
  auto created = [&](const std::string& source) -> const std::string* {
    for (const auto& [from, to] : created_)
      if (from == source)
        return &to;
    return nullptr;
  };
  udb_relationships wanted;
  for (const udb_relationship& r : source_.relationships()) {
    const std::string* child = created(r.child_table);
    const std::string* parent = created(r.parent_table);
    if (child == nullptr || parent == nullptr)
      continue;
    udb_relationship d = r;
    if (d.name.empty())
      d.name = "FK_" + r.parent_table + "_" + r.child_table;
    d.child_table = *child;
    d.parent_table = *parent;
    wanted.append(std::move(d));
  }
  if (wanted.empty())
    return;
  tk_trace(2, "Creating %zu relationship(s)", wanted.size());
  for (const auto& [table, text] : destination_.create_relationships(wanted)) {
    settings_.table_reports.store(settings_.table_reports.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
    handler_.set_context(table);
    handler_.handle(tk_exception(text, tk_severity::reported), false);
  }
}

void table_loop::report_removed_relationships() {
  auto overwritten = [&](const std::string& table) {
    return std::any_of(overwritten_.begin(), overwritten_.end(),
                       [&](const std::string& t) { return tk_compare_nocase(t, table) == 0; });
  };
  auto join = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
      out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  for (const udb_relationship& r : destination_.removed_relationships()) {
    // Between two overwritten tables a relationship goes with the old
    // tables (the source's foreign keys make the new ones); one that joined
    // a table the run left in place could no longer hold.
    const bool parent_gone = overwritten(r.parent_table), child_gone = overwritten(r.child_table);
    if (parent_gone == child_gone)
      continue;
    const std::string& kept = parent_gone ? r.child_table : r.parent_table;
    const std::string& gone = parent_gone ? r.parent_table : r.child_table;
    const std::string text = "The relationship '" + r.name + "', " + r.child_table + " (" +
                             join(r.fk_fields) + ") -> " + r.parent_table + " (" +
                             join(r.pk_fields) +
                             "), could no longer hold and was removed: the conversion overwrote "
                             "table '" +
                             gone + "' and left table '" + kept +
                             "' as it was. Create the relationship again in Access if the new "
                             "records allow it.";
    tk_trace(2, "%s", text.c_str());
    settings_.table_reports.store(settings_.table_reports.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
    handler_.set_context(kept);
    handler_.handle(tk_exception(text, tk_severity::reported), false);
  }
}

void table_loop::report_losses(udb_recordset& source, udb_recordset& destination,
                               const std::string& name) {
  const std::vector<std::string> reports = destination.take_reports();
  if (reports.empty())
    return;
  announce(source, name);
  for (const std::string& text : reports) {
    settings_.table_reports.store(settings_.table_reports.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
    handler_.set_context(name);
    handler_.handle(tk_exception(text, tk_severity::reported), false);
  }
}

void table_loop::announce(udb_recordset& source, const std::string& name) {
  if (announced_)
    return;
  announced_ = true;
  const std::uint32_t count = source.record_count();
  settings_.record_count.store(count, std::memory_order_relaxed);
  tk_trace(2, "Table %s has %u record(s)", name.c_str(), count);
  if (out_ != nullptr) {
    std::fprintf(out_, "Converting table %s(%u records)\n", tk_printable(name).c_str(), count);
    std::fflush(out_);
  }
}

void table_loop::copy_records(udb_recordset& source, udb_recordset& destination,
                              const std::string& name) {
  std::uint32_t index = 0;
  source.move_first();
  while (!source.is_eof()) {
    tk_stop_point();
    if (!announced_ && source.record_count_known())
      announce(source, name);
    tk_trace(1, "Converting %u record", index + 1);
    try {
      const udb_record* record = source.get_record();
      if (record == nullptr) {
        // The source delivered fewer rows than it announced: the table ends
        // here rather than with a null record.
        tk_trace(2, "No record at #%u: end of table %s", index + 1, name.c_str());
        break;
      }
      destination.append_record(*record);
      settings_.records_written.store(settings_.records_written.load(std::memory_order_relaxed) + 1,
                                      std::memory_order_relaxed);
    } catch (const dao_exception& e) {
      // Code 0: the driver's own report about a record it stored (a value
      // stored empty, an index left out); any other code: the record was
      // refused.
      std::atomic<std::uint64_t>& total =
          e.error_number() == 0 ? settings_.records_reported : settings_.records_failed;
      total.store(total.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      if (e.error_number() == 0)
        settings_.records_written.store(
            settings_.records_written.load(std::memory_order_relaxed) + 1,
            std::memory_order_relaxed);
      tk_trace(2, "mode=%d, error=%d", settings_.mode, e.code);
      announce(source, name);
      handler_.set_record_context(name, index + 1);
      handler_.handle(e, false);
    }
    source.move_next();
    settings_.record_index.store(++index, std::memory_order_relaxed);
  }
  try {
    destination.end_of_records();
  } catch (const dao_exception& e) {
    settings_.table_reports.store(settings_.table_reports.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
    announce(source, name);
    handler_.set_context(name);
    handler_.handle(e, false);
  }
  tk_trace(2, "Table #%u has been processed",
           settings_.table_index.load(std::memory_order_relaxed));
}
