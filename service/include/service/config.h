// Settings of scribbix-sync, from flags or from environment variables named
// after them: --public-url is also SCRIBBIX_PUBLIC_URL, and so on (a flag wins;
// SCRIBBIX_CORS_ORIGIN takes a comma-separated list).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scribbix::service {

struct Config {
  std::string listen_host = "127.0.0.1";
  uint16_t listen_port = 8787;
  std::string data_dir = ".data";
  // A PostgreSQL database (postgres:// URL or libpq key=value words) instead
  // of the SQLite file in data_dir; stored images stay in data_dir.
  std::string db;
  // This node's name among several sharing one database (logged, in /metrics).
  std::string node_id;
  // The relay that joins rooms across nodes (redis://HOST:PORT). Empty: this
  // node serves alone.
  std::string relay;
  std::string static_dir;  // empty: no static site
  std::vector<std::string> cors_origins;
  std::string public_url;
  std::string firebase_project;
  std::string firebase_keys =
      "https://www.googleapis.com/robot/v1/metadata/x509/securetoken@system.gserviceaccount.com";
  std::string auth_emulator_host;  // FIREBASE_AUTH_EMULATOR_HOST
  std::string log_level = "info";
  size_t max_body_bytes = 1 << 20;
  size_t max_frame_bytes = 256 << 10;
  // Open connections: in all (0: from the descriptor limit) and from one
  // client address (0: no cap; behind a proxy every client shares its address).
  size_t max_connections = 0;
  size_t max_connections_per_address = 2048;
  // Request bodies being read or handled may take this much memory in all.
  size_t inflight_budget_mib = 256;
};

// Parses flags and the environment. Returns a process exit code when the
// program should stop (help shown, or an error printed), else -1.
int parse_config(int argc, char** argv, Config& config);

// A name for this node when none is given: host name and process id.
std::string default_node_id();

// "host:port" -> parts; false when malformed.
bool split_host_port(const std::string& text, std::string& host, uint16_t& port);

}  // namespace scribbix::service
