#include "readers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace jet_test {

namespace fs = std::filesystem;

std::optional<fs::path> tools_dir() {
  const char* d = std::getenv("QM_TOOLS_DIR");
  if (!d || !*d)
    return std::nullopt;
  return fs::path(d);
}

namespace {

std::optional<fs::path> shared_fixture(const char* folder, const std::string& name) {
  const char* shared = std::getenv("QM_SHARED_DIR");
  if (!shared || !*shared)
    return std::nullopt;
  fs::path file = fs::path(shared) / "fixtures" / folder / name;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return std::nullopt;
  return file;
}

}  // namespace

std::optional<fs::path> access_fixture(const std::string& name) {
  return shared_fixture("mdb", name);
}

std::optional<fs::path> damaged_fixture(const std::string& name) {
  return shared_fixture("damaged", name);
}

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

run_result run(const std::vector<std::string>& argv) {
  static int counter = 0;
  fs::path base = fs::temp_directory_path() /
                  ("qm-jet-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::string out_path = base.string() + ".out", err_path = base.string() + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  run_result r;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot start " + argv[0];
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

scratch_dir::scratch_dir() {
  std::random_device rd;
  dir_ = fs::temp_directory_path() /
         ("qm-jet-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir_);
}

scratch_dir::~scratch_dir() {
  if (keep_)
    return;
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

namespace {

run_result checked(const std::vector<std::string>& argv) {
  run_result r = run(argv);
  if (r.status != 0) {
    std::string cmd;
    for (const auto& a : argv)
      cmd += a + " ";
    throw std::runtime_error(cmd + "failed (" + std::to_string(r.status) + "): " + r.err);
  }
  return r;
}

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty())
    out.push_back(cur);
  return out;
}

}  // namespace

std::string mdb_ver(const fs::path& file) {
  auto r = checked({"mdb-ver", file.string()});
  std::string s = r.out;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

std::vector<std::string> mdb_tables(const fs::path& file, bool system) {
  std::vector<std::string> argv{"mdb-tables", "-1"};
  if (system)
    argv.push_back("-S");
  argv.push_back(file.string());
  return split_words(checked(argv).out);
}

std::string mdb_schema(const fs::path& file, const std::string& backend) {
  return checked({"mdb-schema", "--indexes", "--default-values", file.string(), backend}).out;
}

csv_table mdb_export(const fs::path& file, const std::string& table) {
  auto r = checked({"mdb-export", "-b", "hex", "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S",
                    file.string(), table});
  csv_table t;
  const std::string& s = r.out;
  std::vector<std::optional<std::string>> row;
  std::size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    std::optional<std::string> field;
    if (s[i] == '"') {
      std::string v;
      ++i;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            v.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v.push_back(s[i++]);
      }
      field = v;
    } else {
      std::string v;
      while (i < s.size() && s[i] != ',' && s[i] != '\n')
        v.push_back(s[i++]);
      if (!v.empty())
        field = v;
    }
    row.push_back(field);
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    if (i < s.size() && s[i] == '\n')
      ++i;
    if (first) {
      for (auto& f : row)
        t.header.push_back(f.value_or(""));
      first = false;
    } else {
      t.rows.push_back(row);
    }
    row.clear();
  }
  return t;
}

prop_map mdb_prop(const fs::path& file, const std::string& table) {
  auto r = run({"mdb-prop", file.string(), table});
  prop_map out;
  std::string object;
  for (const auto& line : split_words(r.out)) {
    if (line.rfind("name: ", 0) == 0) {
      object = line.substr(6);
      out[object];
    } else if (!line.empty() && line[0] == '\t') {
      auto colon = line.find(": ");
      if (colon != std::string::npos)
        out[object][line.substr(1, colon - 1)] = line.substr(colon + 2);
    }
  }
  return out;
}

json mdb_reader_dump(const fs::path& file, bool system) {
  auto dir = tools_dir();
  if (!dir)
    throw std::runtime_error("QM_TOOLS_DIR is not set");
  std::vector<std::string> argv{"node", (*dir / "mdb-dump.mjs").string(), file.string()};
  if (system)
    argv.push_back("--system");
  return json::parse(checked(argv).out);
}

const json& mdb_reader_table(const json& dump, const std::string& name) {
  for (const auto& t : dump["tables"].items)
    if (t["name"].text == name)
      return t;
  throw std::runtime_error("mdb-reader does not list table " + name);
}

}  // namespace jet_test
