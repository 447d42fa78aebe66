// The MySQL test server's connection options for agent runs: once the agent
// connects before it checks the destination, runs that get past the option
// checks need a server that accepts them (the one scripts/test starts).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace agent_test {

inline std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

// The arguments followed by the server's options (which thus win over
// connection options the arguments give); an empty list stays empty.
inline std::vector<std::string> with_test_server(std::vector<std::string> args) {
  if (args.empty() || std::getenv("QM_TEST_MYSQL_HOST") == nullptr)
    return args;
  args.push_back("--mysqlh=" + env_or("QM_TEST_MYSQL_HOST", ""));
  args.push_back("--port=" + env_or("QM_TEST_MYSQL_PORT", ""));
  args.push_back("--mysqlu=" + env_or("QM_TEST_MYSQL_USER", ""));
  args.push_back("--mysqlp=" + env_or("QM_TEST_MYSQL_PASSWORD", ""));
  return args;
}

}  // namespace agent_test
