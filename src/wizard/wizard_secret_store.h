// secret_store: where the wizard may keep the MySQL password (the desktop's
// secret store, when there is one), apart from the other saved settings.
#pragma once

#include <memory>
#include <string>

// Where the password may be kept.
class secret_store {
 public:
  virtual ~secret_store() = default;
  // False when the desktop offers none: the password is then not saved.
  virtual bool available() = 0;
  // True and the secret when one is stored.
  virtual bool read(std::string& secret) = 0;
  virtual bool write(const std::string& secret) = 0;
  virtual bool erase() = 0;
};

// The desktop's secret store through QtKeychain when the program was built
// with it, otherwise (or with QM_NO_SECRET_STORE set) none.
std::unique_ptr<secret_store> make_desktop_secret_store();
