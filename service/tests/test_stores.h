// Both stores for the tests of store behaviour: SQLite (in memory, or in a
// temporary file when it must outlive a connection) and PostgreSQL (a fresh
// database on the private server that ctest starts with pg_test_server.sh,
// whose state folder SCRIBBIX_TEST_PG names). Without that server the
// PostgreSQL cases fail: they are never skipped.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "service/store.h"

namespace scribbix::service::testing {

// A workspace "ws1" holding text notes "note-a" and "note-b", in one transaction.
inline void seed_two_notes(Store& store) {
  store.begin();
  store.insert_workspace(WorkspaceRow{"ws1", "One", std::nullopt, false, "u1", 1, std::nullopt});
  for (const char* id : {"note-a", "note-b"}) {
    NoteRow n;
    n.id = id;
    n.ws_id = "ws1";
    n.kind = "note";
    n.created_at = n.updated_at = 1;
    store.insert_note(n);
  }
  store.commit();
}

enum class StoreKind { kSqlite, kPostgres };

inline void PrintTo(StoreKind kind, std::ostream* os) { *os << (kind == StoreKind::kSqlite ? "SQLite" : "PostgreSQL"); }

inline std::string store_kind_name(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kSqlite ? "Sqlite" : "Postgres";
}

// The connection words of the test server's maintenance database.
inline std::string test_server_conninfo() {
  const char* state = std::getenv("SCRIBBIX_TEST_PG");
  if (!state || !*state)
    throw std::runtime_error(
        "no PostgreSQL test server: run these cases through ctest, which starts one (SCRIBBIX_TEST_PG is unset)");
  std::ifstream in(std::filesystem::path(state) / "conninfo");
  std::string conninfo;
  if (!std::getline(in, conninfo) || conninfo.empty())
    throw std::runtime_error(std::string("no PostgreSQL test server: ") + state + "/conninfo is missing");
  return conninfo;
}

// One store's worth of data, opened as often as a test needs.
class TestDatabase {
 public:
  // `lasting`: SQLite in a file that outlives a connection, instead of memory.
  explicit TestDatabase(StoreKind kind, bool lasting = false) : kind_(kind) {
    static std::atomic<int> counter{0};
    const std::string unique = std::to_string(::getpid()) + "_" + std::to_string(++counter);
    if (kind == StoreKind::kSqlite) {
      if (!lasting) {
        where_ = ":memory:";
        return;
      }
      where_ = (std::filesystem::temp_directory_path() / ("store-test-" + unique + ".db")).string();
      std::filesystem::remove(where_);
      file_ = true;
      return;
    }
    // A database of its own per test: tests run in parallel processes.
    const std::string admin = test_server_conninfo();
    PGconn* conn = PQconnectdb(admin.c_str());
    const std::string name = "store_test_" + unique;
    if (PQstatus(conn) == CONNECTION_OK) {
      // The name is made here from digits, never from input.
      PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
      bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      std::string err = PQresultErrorMessage(r);
      PQclear(r);
      PQfinish(conn);
      if (!ok) throw std::runtime_error("create test database: " + err);
    } else {
      std::string err = PQerrorMessage(conn);
      PQfinish(conn);
      throw std::runtime_error("connect to the PostgreSQL test server: " + err);
    }
    where_ = admin;
    auto at = where_.find("dbname=");
    where_ = (at == std::string::npos ? where_ + " " : where_.substr(0, at)) + "dbname=" + name;
  }
  ~TestDatabase() {
    if (file_)
      for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(where_ + suffix);
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  std::unique_ptr<Store> open() const {
    return kind_ == StoreKind::kSqlite ? open_sqlite_store(where_) : open_postgres_store(where_);
  }
  std::unique_ptr<Store> open_reader() const {
    return kind_ == StoreKind::kSqlite ? open_sqlite_reader(where_) : open_postgres_reader(where_);
  }
  StoreKind kind() const { return kind_; }
  // The file, or the connection words of the database.
  const std::string& where() const { return where_; }

 private:
  StoreKind kind_;
  std::string where_;
  bool file_ = false;
};

#define SCRIBBIX_BOTH_STORES(suite)                                                                          \
  INSTANTIATE_TEST_SUITE_P(Stores, suite,                                                                   \
                           ::testing::Values(::scribbix::service::testing::StoreKind::kSqlite,             \
                                             ::scribbix::service::testing::StoreKind::kPostgres),          \
                           ::scribbix::service::testing::store_kind_name)

}  // namespace scribbix::service::testing
