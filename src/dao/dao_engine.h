// The entry point of the Access side: creates new Access database files and
// opens existing ones, in the Jet version that writes the wanted format.
//
// There is at most one dao_engine at a time (tk_singleton); the conversion
// creates it at its start and destroys it at its end, after every database it
// handed out. Version codes, as the converter chooses them:
//   0  Access 2000 (Jet 4)
//   1  Access 95/97 (Jet 3)
//   2  an older engine class that no caller selects; it cannot be loaded.
// A database is never written in place: it is built in a temporary file
// beside its destination and takes the destination's name when the
// conversion commits it (dao_database::commit); until then an existing file
// stays as it was.
#pragma once

#include <memory>
#include <string>

#include "tk/tk_singleton.h"
#include "udb/udb_driver.h"

namespace jet {
class engine;
}
class dao_database;

class dao_engine : public udb_engine, public tk_singleton<dao_engine> {
 public:
  static constexpr int k_access_2000 = 0;
  static constexpr int k_access_97 = 1;
  static constexpr int k_no_engine = 4;

  dao_engine();
  ~dao_engine() override;

  // Loads the engine of a version code; false when it cannot be loaded. An
  // unknown code is an internal error.
  bool set_version_if(int code);
  // As set_version_if; a failure raises a level-1 tk_exception.
  void set_version(int code);
  int version() const { return version_; }

  // A new, empty database whose destination is `name` (mode 0x12). The file
  // `name` itself is written only by commit.
  std::unique_ptr<udb_database> create_db(const std::string& name) override;
  // The existing database `name`, to be changed in a copy that commit puts
  // in its place. Mode bits: 1 read-only, 8 existing tables may be appended
  // to, 16 exclusive.
  std::unique_ptr<udb_database> open_db(const std::string& name, int mode,
                                        const std::string& password) override;

  // The version code whose engine writes the format of the existing file
  // `path` (header byte 0x14: 0 Jet 3 -> 1, 1 Jet 4 -> 0). A file that cannot
  // be read, is too short or has another byte raises the level-1 error
  // "File '<path>' does not comply with MS Access format.".
  static int get_acc_version(const std::string& path);

 private:
  std::unique_ptr<jet::engine> engine_;
  int version_ = k_no_engine;
};
