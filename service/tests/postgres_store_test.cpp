// What only the PostgreSQL store has to handle: a server that drops the
// connection. A batch caught by it fails as a whole (never half committed in
// a fresh connection), and the next one connects again.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "test_stores.h"

namespace scribbix::service {
namespace {

class PostgresStoreTest : public ::testing::TestWithParam<testing::StoreKind> {};
INSTANTIATE_TEST_SUITE_P(Stores, PostgresStoreTest, ::testing::Values(testing::StoreKind::kPostgres),
                         testing::store_kind_name);

// Ends every other connection to the test's database, as a server restart would.
void drop_other_connections(const std::string& conninfo) {
  PGconn* conn = PQconnectdb(conninfo.c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* r = PQexec(conn,
                       "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(conn);
}

TEST_P(PostgresStoreTest, ALostConnectionFailsItsBatchAndTheNextOneConnectsAgain) {
  testing::TestDatabase db(GetParam());
  auto store = db.open();
  store->begin();
  store->upsert_profile(Profile{"before", "", "", "", 1});
  drop_other_connections(db.where());
  EXPECT_THROW(store->upsert_profile(Profile{"after", "", "", "", 1}), StoreError);
  EXPECT_THROW(store->commit(), StoreError);
  store->rollback();

  store->begin();
  store->upsert_profile(Profile{"next", "", "", "", 1});
  store->commit();

  auto check = db.open();
  EXPECT_FALSE(check->profile_by_uid("before"));
  EXPECT_FALSE(check->profile_by_uid("after"));
  EXPECT_TRUE(check->profile_by_uid("next"));
}

// Two nodes summarising the same notes: a note's summary is claimed by one
// open transaction at a time, without waiting, and the claim ends with it.
TEST_P(PostgresStoreTest, ANoteSummaryIsClaimedByOneTransactionAtATime) {
  testing::TestDatabase db(GetParam());
  auto a = db.open();
  auto b = db.open();
  a->begin();
  b->begin();
  EXPECT_TRUE(a->claim_note_summary("n1"));
  EXPECT_TRUE(a->claim_note_summary("n1"));  // its own claim again
  EXPECT_FALSE(b->claim_note_summary("n1"));
  EXPECT_TRUE(b->claim_note_summary("n2"));
  EXPECT_FALSE(a->claim_note_summary("n2"));
  a->commit();
  EXPECT_TRUE(b->claim_note_summary("n1"));
  b->rollback();
  a->begin();
  EXPECT_TRUE(a->claim_note_summary("n2"));
  a->commit();
}

}  // namespace
}  // namespace scribbix::service
