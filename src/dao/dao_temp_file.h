// The file an Access database is written to before it becomes the destination.
//
// A conversion never writes the destination file in place: the database is
// built in a temporary file in the destination's folder (for a conversion
// into an existing database, a copy of it) and takes the destination's name
// only when the conversion has run to its end, in one rename. Until then an
// existing destination stays exactly as it was, and a conversion that stops
// half-way (an error that ends it, Ctrl-C, kill, a full disk, a crash) leaves
// no partial file behind:
//   - where the system offers files without a name (Linux O_TMPFILE), the
//     temporary file has none until commit(): whatever ends the process, the
//     system removes it;
//   - elsewhere it is a hidden file beside the destination, removed when the
//     object dies and, on SIGINT, SIGTERM and SIGHUP, by
//     dao_temp_file::remove_all_on_signal, which the program's signal handler
//     calls.
// One object per conversion, used on one thread.
#pragma once

#include <string>

class dao_temp_file {
 public:
  // Creates the temporary file beside `dest`: empty, or when `copy_existing`
  // is set a copy of the existing file `dest`. Failures raise a level-1
  // tk_exception naming the destination and the system's reason.
  // `allow_unnamed` false always takes the named fallback (for tests).
  dao_temp_file(std::string dest, bool copy_existing, bool allow_unnamed = true);
  // Removes the temporary file unless it was committed.
  ~dao_temp_file();
  dao_temp_file(const dao_temp_file&) = delete;
  dao_temp_file& operator=(const dao_temp_file&) = delete;

  // A path that opens the temporary file (for an unnamed file, its entry in
  // /proc/self/fd).
  const std::string& path() const { return path_; }
  // The open file itself (owned by this object).
  int fd() const { return fd_; }
  const std::string& dest() const { return dest_; }
  bool committed() const { return committed_; }

  // Puts the temporary file in the destination's place (replacing an existing
  // file atomically) and makes the change durable. The database must be
  // closed first. Failures raise a level-1 tk_exception; the destination is
  // then unchanged.
  void commit();

  // Async-signal-safe: removes every named temporary file still open, and
  // the lock file of a destination lock still held.
  static void remove_all_on_signal();

 private:
  void create_named();
  void release();  // closes, and removes a named file not committed

  std::string dest_;
  std::string path_;
  std::string named_;  // the hidden file of the fallback; empty for an unnamed file
  int fd_ = -1;
  int slot_ = -1;  // entry in the signal-cleanup table
  bool committed_ = false;
};

// The destination's lock for a whole conversion, as Access and Jet lock a
// database: a lock file beside it ("shop.ldb" beside "shop.mdb") with a
// byte-range lock over the whole of it, held until the run has ended (after
// the new file took the destination's place). A destination locked by another
// run, by Access (a byte-range lock on the lock file or on the database
// itself, as a file server takes them for Access) or by a program that locked
// the whole database file is refused with Jet's message for a database in
// use: 3196 when the run would replace the database (`replace`), 3045 when
// it would change it. The lock file is removed when the lock is let go.
// Once the lock is held, the hidden temporary files of runs that died beside
// the destination (their owner process is gone) are removed. Where no lock
// file can be made (a folder the user may not write to) or locked (a file
// system without byte-range locks), the run goes on without one.
class dao_dest_lock {
 public:
  // Failures raise a level-1 exception: dao_exception for a database in use,
  // tk_exception naming the lock file and the system's reason otherwise.
  dao_dest_lock(std::string dest, bool replace);
  ~dao_dest_lock();
  dao_dest_lock(const dao_dest_lock&) = delete;
  dao_dest_lock& operator=(const dao_dest_lock&) = delete;

  const std::string& path() const { return path_; }

  // Removes the hidden temporary files beside `dest` whose owner process is
  // gone (a run killed where the system has no unnamed files); the caller
  // holds the destination's lock. Returns how many were removed.
  static int remove_leftovers(const std::string& dest);

 private:
  void release();

  std::string dest_;
  std::string path_;
  int fd_ = -1;       // the lock file
  int dest_fd_ = -1;  // the database, while it exists
  int slot_ = -1;     // entry in the signal-cleanup table
  bool locked_ = false;
};
