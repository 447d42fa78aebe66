// The desktop's secret store for the MySQL password, through QtKeychain (the
// freedesktop secret service or KWallet on Linux, the credential store on
// Windows). QtKeychain works asynchronously; each call here waits for its job,
// at most a few seconds, in a local event loop. Its insecure fallback (a clear
// text file) stays off: without a secret store the password is not saved.
#include <cstdlib>
#include <memory>

#include "tk/tk_trace.h"
#include "wizard/wizard_secret_store.h"

#ifdef QM_HAVE_QTKEYCHAIN
#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#endif

namespace {

class no_secret_store : public secret_store {
 public:
  bool available() override { return false; }
  bool read(std::string&) override { return false; }
  bool write(const std::string&) override { return false; }
  bool erase() override { return false; }
};

#ifdef QM_HAVE_QTKEYCHAIN

constexpr const char* k_service = "Corvanta Quillmoor";
constexpr const char* k_entry = "MySQL password";
constexpr int k_timeout_ms = 5000;

// What a finished job told.
struct job_outcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
  bool ok() const { return finished && error == QKeychain::NoError; }
};

// Runs one job (which deletes itself when it ends) and waits for it at most
// k_timeout_ms. A job still running then reports to nobody.
job_outcome run_job(QKeychain::Job* job) {
  job->setInsecureFallback(false);
  auto outcome = std::make_shared<job_outcome>();
  QEventLoop loop;
  QPointer<QEventLoop> waiting(&loop);
  QObject::connect(job, &QKeychain::Job::finished, job, [outcome, waiting](QKeychain::Job* done) {
    outcome->finished = true;
    outcome->error = done->error();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
      outcome->text = read->textData();
    if (waiting)
      waiting->quit();
  });
  QTimer::singleShot(k_timeout_ms, &loop, &QEventLoop::quit);
  job->start();
  if (!outcome->finished)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  return *outcome;
}

template <typename Job>
Job* new_job() {
  auto* job = new Job(QString::fromLatin1(k_service));
  job->setKey(QString::fromLatin1(k_entry));
  return job;
}

class keychain_store : public secret_store {
 public:
  bool available() override {
    if (!probed_) {
      probed_ = true;
      const job_outcome outcome = run_job(new_job<QKeychain::ReadPasswordJob>());
      // A missing entry is an answer from a working store.
      available_ = outcome.ok() || (outcome.finished && outcome.error == QKeychain::EntryNotFound);
      if (!available_)
        tk_trace(2, "secret store unavailable (%d)", static_cast<int>(outcome.error));
    }
    return available_;
  }

  bool read(std::string& secret) override {
    const job_outcome outcome = run_job(new_job<QKeychain::ReadPasswordJob>());
    if (!outcome.ok())
      return false;
    secret = outcome.text.toStdString();
    return true;
  }

  bool write(const std::string& secret) override {
    auto* job = new_job<QKeychain::WritePasswordJob>();
    job->setTextData(QString::fromStdString(secret));
    return run_job(job).ok();
  }

  bool erase() override {
    const job_outcome outcome = run_job(new_job<QKeychain::DeletePasswordJob>());
    return outcome.ok() || (outcome.finished && outcome.error == QKeychain::EntryNotFound);
  }

 private:
  bool probed_ = false;
  bool available_ = false;
};

#endif

}  // namespace

std::unique_ptr<secret_store> make_desktop_secret_store() {
  if (const char* off = std::getenv("QM_NO_SECRET_STORE"); off != nullptr && *off != '\0')
    return std::make_unique<no_secret_store>();
#ifdef QM_HAVE_QTKEYCHAIN
  return std::make_unique<keychain_store>();
#else
  return std::make_unique<no_secret_store>();
#endif
}
