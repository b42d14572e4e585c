// The storage thread's cost per stored edit, apart from the network: batches
// of K jobs, each storing one update of its own note inside its savepoint, as
// the group commit does under load. Reports CPU per edit of this process
// (the service's side) and, for PostgreSQL, of the server's processes.
//
//   store-cost --db postgres://… [--pg-pid PID] [--batch K] [--batches N]
//   store-cost --db FILE.db ...        (SQLite)
//
// --pg-pid: the postmaster, whose children's CPU is summed (with
// scripts/with-test-postgres.sh: $SCRIBBIX_TEST_PG/pid).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "service/store.h"

using namespace scribbix::service;

namespace {

double thread_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of a process and its direct children.
double tree_cpu_seconds(long root) {
  if (root <= 0) return 0;
  double total = 0;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto close = line.rfind(") ");
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string f[13];
    for (auto& x : f) fields >> x;
    long pid = std::atol(name.c_str()), ppid = std::atol(f[1].c_str());
    if (pid == root || ppid == root) total += (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db;
  long pg_pid = 0;
  int batch = 16, batches = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--db") db = argv[i + 1];
    else if (a == "--pg-pid") pg_pid = std::atol(argv[i + 1]);
    else if (a == "--batch") batch = std::atoi(argv[i + 1]);
    else if (a == "--batches") batches = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (db.empty() || batch < 1 || batches < 1) {
    std::fprintf(stderr, "usage: store-cost --db postgres://…|FILE [--pg-pid PID] [--batch K] [--batches N]\n");
    return 2;
  }
  const bool pg = is_postgres_url(db) || db.find('=') != std::string::npos;
  auto store = pg ? open_postgres_store(db) : open_sqlite_store(db);
  store->begin();
  store->insert_workspace(WorkspaceRow{"ws", "Bench", std::nullopt, false, "u", 1, std::nullopt});
  for (int k = 0; k < batch; ++k) {
    NoteRow n;
    n.id = "note-" + std::to_string(k);
    n.ws_id = "ws";
    n.kind = "note";
    store->insert_note(n);
  }
  store->commit();
  const std::string update(40, 'u');  // about a typed character's update
  std::vector<std::string> ids;
  for (int k = 0; k < batch; ++k) ids.push_back("note-" + std::to_string(k));
  auto run = [&](int count) {
    for (int b = 0; b < count; ++b) {
      store->begin();
      for (int k = 0; k < batch; ++k) {
        store->savepoint();
        std::string_view u = update;
        if (!store->store_note_changes(ids[k], {&u, 1}, b)) return false;
        store->release_savepoint();
      }
      store->commit();
    }
    return true;
  };
  if (!run(std::max(1, batches / 10))) return 1;  // warm: statements prepared, caches filled
  const double cpu0 = thread_cpu_seconds(), srv0 = tree_cpu_seconds(pg_pid);
  const auto t0 = std::chrono::steady_clock::now();
  if (!run(batches)) return 1;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double edits = static_cast<double>(batch) * batches;
  std::printf("{\"store\":\"%s\",\"batch\":%d,\"edits\":%.0f,\"wall_us_per_edit\":%.1f,\"client_cpu_us_per_edit\":%.1f",
              pg ? "postgres" : "sqlite", batch, edits, wall / edits * 1e6,
              (thread_cpu_seconds() - cpu0) / edits * 1e6);
  if (pg_pid) std::printf(",\"server_cpu_us_per_edit\":%.1f", (tree_cpu_seconds(pg_pid) - srv0) / edits * 1e6);
  std::printf("}\n");
  return 0;
}
