// The conversion run: qmoor_convertor::operator().
//
// Opens the source MySQL database and the destination Access database, runs
// the table loop over the listed tables and closes everything again, inside
// the conversion bracket. The destination is built in a temporary file and
// takes the destination's name only when the loop has gone through the whole
// list (dao_database::commit): a run that an error stops, that the user
// aborts, or that dies, leaves an existing destination exactly as it was and
// no partial file.
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dao/dao_database.h"
#include "dao/dao_engine.h"
#include "dao/dao_temp_file.h"
#include "dao/dao_validator.h"
#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "engine/table_loop.h"
#include "sql/sql_database.h"
#include "sql/sql_engine.h"
#include "tk/tk_exception.h"
#include "tk/tk_thread.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

// The engine version of the destination: the existing file's own format in
// the modes that keep it, else the format asked for.
int destination_version(int mode, int format, const std::string& dest) {
  if (mode != k_mode_overwrite_database)
    return dao_engine::get_acc_version(dest);
  return format == 0 ? dao_engine::k_access_97 : dao_engine::k_access_2000;
}

constexpr const char* k_none_found =
    "None of the listed tables exists in the source database: nothing was converted, and the "
    "destination was left as it was.";

// A name the table list gives more than once is converted once, where it
// first appears; each repeat is reported.
void drop_repeated_names(std::vector<std::string>& tables, std::FILE* out) {
  std::set<std::string> seen;
  std::vector<std::string> kept;
  for (std::string& name : tables) {
    if (seen.insert(name).second) {
      kept.push_back(std::move(name));
    } else {
      std::fprintf(out, "Warning:\nTable %s is listed more than once: it is converted once.\n",
                   tk_printable(name).c_str());
      std::fflush(out);
    }
  }
  tables = std::move(kept);
}

}  // namespace

void qmoor_convertor::operator()() {
  tk_trace(2, "qmoor_convertor::operator()");
  error_handler& handler = error_handler::instance();
  init_conversion bracket(done);
  completed = false;
  published = false;
  reset_totals();
  try {
    // The destination is locked for the whole run, as Access locks a
    // database it has open: another run or Access working on it makes this
    // one stop here, before anything is converted.
    dao_dest_lock lock(dest, mode == k_mode_overwrite_database);
    // Declared in the reverse order of their release: the validator, the
    // destination, the source, the engine.
    dao_engine access;
    access.set_version(destination_version(mode, format, dest));

    sql_engine& mysql = engine;
    mysql.set_blob_as_text(blob2memo);
    std::unique_ptr<sql_database> source = mysql.open_sql_db(src, udb_mode_read_only);
    std::unique_ptr<udb_database> destination = mode != k_mode_overwrite_database
                                                    ? access.open_db(dest, udb_mode_existing, "")
                                                    : access.create_db(dest);

    if (console_out != nullptr && tables.empty())
      tables = source->table_names();
    if (console_out != nullptr)
      drop_repeated_names(tables, console_out);
    // A few tables of a large database are asked about one by one.
    source->plan_tables(tables.size());
    table_count.store(static_cast<std::uint32_t>(tables.size()), std::memory_order_relaxed);
    tk_trace(2, "Source database has %zu table(s)", tables.size());
    if (console_out != nullptr) {
      std::fprintf(console_out, "Converting database %s(%zu tables)\n", tk_printable(src).c_str(),
                   tables.size());
      std::fflush(console_out);
    }

    dao_tn_validator table_names(tables, destination->table_names(),
                                 static_cast<dao_database&>(*destination).code_page_names());
    table_loop loop(*this, *source, *destination, table_names, handler);
    loop.set_console(console_out, console_err);
    loop.run();
    loop.report_removed_relationships();
    loop.create_relationships();
    handler.set_context(std::string());
    // A list of names none of which the source has (a typo, a wrong list)
    // converted nothing: the destination is not replaced by an empty database.
    if (!tables.empty() && loop.tables_found() == 0)
      throw tk_exception(k_none_found, tk_severity::ends_conversion);

    // A last chance for the wizard's Cancel: past this point the new database
    // is published and the run counts as completed.
    tk_stop_point();
    // The whole list went through: the new database replaces the destination.
    // An existing file of which no table was touched (every table kept or
    // missing) is left as it was rather than replaced by an identical copy.
    if (mode == k_mode_overwrite_database || tables_written.load() != 0 ||
        tables_failed.load() != 0) {
      static_cast<dao_database&>(*destination).commit();
      published = true;
    }
    completed = true;
  } catch (const tk_exception& e) {
    handler.handle(e, true);
  } catch (const tk_final_exception&) {
    tk_trace(2, "The conversion was stopped");
  } catch (const std::exception& e) {
    tk_trace(3, "ERROR:\n%s", e.what());
    if (console_err != nullptr) {
      std::fprintf(console_err, "%s\n", e.what());
      std::fflush(console_err);
    } else {
      handler.handle(tk_exception(e.what(), tk_severity::ends_conversion), true);
    }
  }
}
