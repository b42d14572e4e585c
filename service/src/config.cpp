/*
 * Builds the service Config from command-line options with CLI11; each option may also come from
 * its environment variable. The values are then checked and normalised. parse_config returns -1
 * when the service should go on, and otherwise the process exit code: CLI11's own for help or
 * parse errors, or 2 for a value rejected here. split_host_port and default_node_id supply the
 * listen address and the node name.
 */
#include "service/config.h"

#include <CLI/CLI.hpp>

#include "service/relay.h"
#include "service/store.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <unistd.h>

namespace scribbix::service {

// Splits at the last colon so a bracketed IPv6 address works: "[::1]:8080" gives host "::1" and
// port 8080, and ":9000" gives host 0.0.0.0. Fails with no colon, an empty or non-digit port, or a
// port over 65535. The port limit is checked after each digit, so long inputs cannot overflow.
bool split_host_port(const std::string& text, std::string& host, uint16_t& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size()) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  unsigned long p = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    p = p * 10 + static_cast<unsigned long>(text[i] - '0');
    if (p > 65535) return false;
  }
  port = static_cast<uint16_t>(p);
  return true;
}

std::string default_node_id() {
  char host[256] = {};
  // One byte is held back so the name stays NUL-terminated even when truncated. With no host name
  // it falls back to "node", giving for example "node-4242".
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "node");
  return std::string(host) + "-" + std::to_string(::getpid());
}

int parse_config(int argc, char** argv, Config& config) {
  CLI::App app{"scribbix-sync: the scribbix sync service (workspaces, members, invitations, notifications, "
               "profiles and the live note directory)"};
  // Seeded from the current defaults, so the help text shows them and an absent --listen parses
  // back to the same values.
  std::string listen = config.listen_host + ":" + std::to_string(config.listen_port);
  app.add_option("--listen", listen, "Address to listen on, HOST:PORT (port 0 picks a free one)")
      ->envname("SCRIBBIX_LISTEN")
      ->capture_default_str();
  app.add_option("--data", config.data_dir, "Folder for the database and stored files")
      ->envname("SCRIBBIX_DATA")
      ->capture_default_str();
  app.add_option("--db", config.db,
                 "PostgreSQL database to keep everything in instead of the SQLite file in --data: a "
                 "postgres://USER@HOST:PORT/DATABASE address or libpq key=value words (a password is best "
                 "left to ~/.pgpass or PGPASSWORD)")
      ->envname("SCRIBBIX_DB");
  app.add_option("--node-id", config.node_id,
                 "This node's name among several sharing one database (default: host name and process id)")
      ->envname("SCRIBBIX_NODE_ID");
  app.add_option("--relay", config.relay,
                 "Join this node's rooms with those of the other nodes sharing --db through this relay: a "
                 "redis://HOST:PORT address (a password is best left to REDISCLI_AUTH). Without it the node serves alone")
      ->envname("SCRIBBIX_RELAY");
  app.add_option("--static", config.static_dir, "Folder of the web export to serve (optional)")
      ->envname("SCRIBBIX_STATIC");
  app.add_option("--cors-origin", config.cors_origins,
                 "Origin allowed to call the service from a browser (repeatable)")
      ->envname("SCRIBBIX_CORS_ORIGIN")
      ->delimiter(',');
  app.add_option("--public-url", config.public_url, "The service's own public base address")
      ->envname("SCRIBBIX_PUBLIC_URL");
  app.add_option("--firebase-project", config.firebase_project, "Firebase project id that ID tokens must name")
      ->envname("SCRIBBIX_FIREBASE_PROJECT")
      ->required();
  app.add_option("--firebase-keys", config.firebase_keys,
                 "URL or file of Google's public certificates for ID tokens")
      ->envname("SCRIBBIX_FIREBASE_KEYS")
      ->capture_default_str();
  app.add_option("--max-connections", config.max_connections,
                 "Most connections open at once (0: the descriptor limit less a reserve)")
      ->envname("SCRIBBIX_MAX_CONNECTIONS")
      ->capture_default_str();
  app.add_option("--max-connections-per-address", config.max_connections_per_address,
                 "Most connections open at once from one client address (0: no cap)")
      ->envname("SCRIBBIX_MAX_CONNECTIONS_PER_ADDRESS")
      ->capture_default_str();
  app.add_option("--inflight-budget-mib", config.inflight_budget_mib,
                 "Memory that data in flight (request bodies, socket frames read or queued, changes waiting for their commit) may take in all, in MiB")
      ->envname("SCRIBBIX_INFLIGHT_BUDGET_MIB")
      ->capture_default_str();
  app.add_option("--log-level", config.log_level, "trace, debug, info, warn, error or off")
      ->envname("SCRIBBIX_LOG_LEVEL")
      ->capture_default_str();
  app.footer(
      "Every option may also come from the environment variable named after it (SCRIBBIX_LISTEN, SCRIBBIX_DATA, "
      "...).\nWhen FIREBASE_AUTH_EMULATOR_HOST is set, unsigned tokens of the Firebase Auth emulator are "
      "accepted.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error and yields the exit code, which is 0 for --help.
    return app.exit(e);
  }
  if (!split_host_port(listen, config.listen_host, config.listen_port)) {
    std::cerr << "--listen: expected HOST:PORT, got " << listen << "\n";
    return 2;
  }
  // Any '=' is taken as libpq key=value form; is_postgres_url covers the address form.
  if (!config.db.empty() && !is_postgres_url(config.db) && config.db.find('=') == std::string::npos) {
    // Never echoed: the text may hold a password.
    std::cerr << "--db: expected a postgres:// or postgresql:// address, or libpq key=value words\n";
    return 2;
  }
  // The relay address is parsed only to check it; the parsed value is discarded here.
  if (RelayAddress relay; !config.relay.empty() && !parse_relay_url(config.relay, relay)) {
    // Never echoed: the text may hold a password.
    std::cerr << "--relay: expected a redis://HOST:PORT address\n";
    return 2;
  }
  // A relay links nodes that share one database, so it is refused without --db.
  if (!config.relay.empty() && config.db.empty()) {
    std::cerr << "--relay: the nodes it joins share one database: give it with --db\n";
    return 2;
  }
  // The generated default is filled in before the check below, so it must also meet the
  // 64-character rule of letters, digits, '-', '_' and '.'.
  if (config.node_id.empty()) config.node_id = default_node_id();
  if (config.node_id.size() > 64 ||
      config.node_id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
          std::string::npos) {
    std::cerr << "--node-id: up to 64 letters, digits, '-', '_' or '.'\n";
    return 2;
  }
  // A set, non-empty FIREBASE_AUTH_EMULATOR_HOST comes only from the environment and has no
  // command-line option.
  if (const char* emu = std::getenv("FIREBASE_AUTH_EMULATOR_HOST"); emu && *emu) config.auth_emulator_host = emu;
  while (!config.public_url.empty() && config.public_url.back() == '/') config.public_url.pop_back();
  auto is_http = [](const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; };
  if (!config.public_url.empty() && !is_http(config.public_url)) {
    std::cerr << "--public-url: expected an http:// or https:// address, got " << config.public_url << "\n";
    return 2;
  }
  for (auto& origin : config.cors_origins) {
    // An origin is scheme://host[:port]: a trailing slash would never match.
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    // Only "*" is accepted without a scheme.
    if (origin.find("://") == std::string::npos && origin != "*") {
      std::cerr << "--cors-origin: expected scheme://host[:port], got " << origin << "\n";
      return 2;
    }
  }
  if (!config.static_dir.empty()) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into a plain false rather than an
    // exception.
    if (!std::filesystem::is_directory(config.static_dir, ec)) {
      std::cerr << "--static: " << config.static_dir << " is not a folder\n";
      return 2;
    }
  }
  // required() only demands that the option be given; an explicit empty value still reaches this
  // check.
  if (config.firebase_project.empty()) {
    std::cerr << "--firebase-project must not be empty\n";
    return 2;
  }
  return -1;
}

}  // namespace scribbix::service
