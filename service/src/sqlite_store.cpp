// The SQLite store: one connection, WAL journal, foreign keys with cascades
// (deleting a workspace takes everything under it), statements prepared once
// and always bound.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>

#include "service/ids.h"
#include "service/store.h"

namespace scribbix::service {

namespace {

// Each entry moves the schema one version up; never edit a shipped entry.
const char* const kMigrations[] = {
    // 1: accounts, workspaces and the note directory.
    R"sql(
CREATE TABLE profiles(
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  photo_url TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);
CREATE INDEX profiles_email ON profiles(email) WHERE email <> '';

CREATE TABLE workspaces(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  domain TEXT,
  domain_join INTEGER NOT NULL DEFAULT 0,
  owner_uid TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  vibe TEXT
);
CREATE INDEX workspaces_domain ON workspaces(domain) WHERE domain IS NOT NULL;

CREATE TABLE members(
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  email TEXT NOT NULL,
  role TEXT NOT NULL,
  status TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY(ws_id, uid)
) WITHOUT ROWID;
CREATE INDEX members_uid ON members(uid);

CREATE TABLE invites(
  id TEXT PRIMARY KEY,
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  role TEXT NOT NULL,
  invited_by TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  answered_at INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX invites_ws ON invites(ws_id, email);
CREATE INDEX invites_email ON invites(email);

CREATE TABLE notifications(
  id TEXT PRIMARY KEY,
  recipient_uid TEXT NOT NULL DEFAULT '',
  recipient_email TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  read INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  actor_uid TEXT NOT NULL DEFAULT '',
  actor_name TEXT NOT NULL DEFAULT '',
  actor_email TEXT NOT NULL DEFAULT '',
  ws_id TEXT NOT NULL DEFAULT '',
  ws_name TEXT NOT NULL DEFAULT '',
  subject_id TEXT NOT NULL DEFAULT ''
);
CREATE INDEX notifications_uid ON notifications(recipient_uid, created_at) WHERE recipient_uid <> '';
CREATE INDEX notifications_email ON notifications(recipient_email, created_at) WHERE recipient_email <> '';

CREATE TABLE folders(
  id TEXT PRIMARY KEY,
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  ord REAL NOT NULL
);
CREATE INDEX folders_ws ON folders(ws_id);

CREATE TABLE notes(
  id TEXT PRIMARY KEY,
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  folder_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  ord REAL NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  preview TEXT NOT NULL DEFAULT '',
  has_content INTEGER NOT NULL DEFAULT 0,
  is_public INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX notes_ws ON notes(ws_id, updated_at);
CREATE INDEX notes_folder ON notes(folder_id) WHERE folder_id IS NOT NULL;

CREATE TABLE ws_ops(
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  op_id TEXT NOT NULL,
  applied INTEGER NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY(ws_id, op_id)
) WITHOUT ROWID;
CREATE INDEX ws_ops_at ON ws_ops(at);
)sql",
    // 2: live note documents, stored as an append-only log of updates.
    R"sql(
CREATE TABLE note_updates(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  data BLOB NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX note_updates_note ON note_updates(note_id, id);
)sql",
    // 3: full-text search over titles and the text of note documents. The
    // texts live in a table of their own whose integer key the index keys on
    // (the notes' implicit rowid may change on VACUUM).
    R"sql(
CREATE TABLE note_texts(
  doc INTEGER PRIMARY KEY,
  note_id TEXT NOT NULL UNIQUE REFERENCES notes(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT ''
);
CREATE VIRTUAL TABLE note_search USING fts5(title, body, content='note_texts', content_rowid='doc',
  tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER note_texts_ai AFTER INSERT ON note_texts BEGIN
  INSERT INTO note_search(rowid, title, body) VALUES(new.doc, new.title, new.body);
END;
CREATE TRIGGER note_texts_ad AFTER DELETE ON note_texts BEGIN
  INSERT INTO note_search(note_search, rowid, title, body) VALUES('delete', old.doc, old.title, old.body);
END;
CREATE TRIGGER note_texts_au AFTER UPDATE ON note_texts BEGIN
  INSERT INTO note_search(note_search, rowid, title, body) VALUES('delete', old.doc, old.title, old.body);
  INSERT INTO note_search(rowid, title, body) VALUES(new.doc, new.title, new.body);
END;
CREATE TRIGGER notes_text_ai AFTER INSERT ON notes BEGIN
  INSERT INTO note_texts(note_id, title) VALUES(new.id, new.title);
END;
CREATE TRIGGER notes_text_au AFTER UPDATE OF title ON notes WHEN new.title IS NOT old.title BEGIN
  UPDATE note_texts SET title=new.title WHERE note_id=new.id;
END;
INSERT INTO note_texts(note_id, title) SELECT id, title FROM notes;
)sql",
    // 4: the newest updates of every note in arrival order, with no per-note
    // index: a commit of many notes' updates writes a page or two, not a page
    // of note_updates_note per note. They move to note_updates in bulk.
    R"sql(
CREATE TABLE note_log(
  id INTEGER PRIMARY KEY,
  note_id TEXT NOT NULL,
  data BLOB NOT NULL,
  at INTEGER NOT NULL
);
CREATE TRIGGER notes_log_ad AFTER DELETE ON notes BEGIN
  DELETE FROM note_log WHERE note_id=old.id;
END;
)sql",
};

// Owns one prepared statement for its whole life. Each bind call fills the next parameter number,
// counting from the one after the last bind. reset() rewinds both the statement and that count, so
// a chain like stmt(...).bind(a).bind(b).run() always starts at parameter 1.
// SQLITE_PREPARE_PERSISTENT is passed because the store caches the statement for the connection's
// lifetime.
class Statement {
 public:
  // The SQL length is passed in bytes. On failure the thrown StoreError carries SQLite's message
  // and the whole SQL text, so a bad query in the cache is easy to identify.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                           nullptr) != SQLITE_OK)
      throw StoreError(std::string("prepare: ") + sqlite3_errmsg(db) + " in " + sql);
  }
  // Finalizing needs the connection still open, which is why the store clears its statement map
  // before closing the database.
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Clearing bindings too means any parameter not bound again is NULL rather than left over from
  // the previous use. Returns *this so the cached statement can be chained straight into binds.
  Statement& reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    index_ = 0;
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before step(). For
  // numbered parameters such as ?1..?4, the order of bind calls must follow the numbers.
  Statement& bind(const std::string& v) {
    check(sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // Without this overload a string literal would convert to bool (a standard conversion beats
  // std::string's user-defined one) and bind as 1.
  Statement& bind(const char* v) { return bind(std::string(v)); }
  Statement& bind(int64_t v) {
    check(sqlite3_bind_int64(stmt_, ++index_, v));
    return *this;
  }
  // Ints widen to 64 bits, so every integer column goes through sqlite3_bind_int64.
  Statement& bind(int v) { return bind(static_cast<int64_t>(v)); }
  // Flags are stored as 0 or 1, which is what the readers test with != 0, or == 1 for domain_join.
  Statement& bind(bool v) { return bind(static_cast<int64_t>(v ? 1 : 0)); }
  Statement& bind(double v) {
    check(sqlite3_bind_double(stmt_, ++index_, v));
    return *this;
  }
  // A separate name keeps byte data from binding as TEXT. Note updates are stored as BLOBs, and
  // blob64 takes the size_t length directly.
  Statement& bind_blob(std::string_view v) {
    check(sqlite3_bind_blob64(stmt_, ++index_, v.data(), v.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // An absent optional binds SQL NULL; the nullable columns domain, vibe and folder_id depend on
  // this.
  Statement& bind(const std::optional<std::string>& v) {
    if (v) return bind(*v);
    check(sqlite3_bind_null(stmt_, ++index_));
    return *this;
  }

  // True while a row is available.
  bool step() {
    // SQLITE_ROW means a row can be read and SQLITE_DONE means the end. Any other code is an
    // error: the message is copied before the reset so it is not lost, and the reset leaves the
    // cached statement ready for reuse.
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    // An interrupt, whether from interrupt() or from the progress handler returning nonzero, gets
    // its own exception type so callers can tell it apart from a real failure.
    if (rc == SQLITE_INTERRUPT) throw StoreInterrupted("step: " + msg);
    throw StoreError("step: " + msg);
  }
  // Used for statements whose rows are never read: it drains them, then resets so the statement
  // holds nothing open until its next use.
  void run() {
    while (step()) {
    }
    sqlite3_reset(stmt_);
  }

  // column_text is called before column_bytes so the length describes that same text conversion.
  // Building with an explicit length keeps embedded NULs, and a NULL column gives an empty string.
  std::string text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  // Tells NULL apart from '' for the nullable TEXT columns; text() alone would turn both into an
  // empty string.
  std::optional<std::string> opt_text(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return text(col);
  }
  // Both a NULL blob and a zero-length blob come back as an empty string.
  std::string blob(int col) const {
    auto p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  // Turns a failed bind, for example one more bind than there are '?' parameters, into a
  // StoreError.
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  // Number of the last parameter bound; the next bind uses index_ + 1.
  int index_ = 0;
};

// These column lists serve both INSERT and SELECT. Their order must match the bind order in the
// insert_* methods and the offsets read by read_workspace, read_note and read_invite.
constexpr const char* kWorkspaceCols = "id, name, domain, domain_join, owner_uid, created_at, vibe";
constexpr const char* kNoteCols =
    "id, ws_id, folder_id, title, kind, ord, status, preview, has_content, is_public, created_by, created_at, "
    "updated_at";
constexpr const char* kInviteCols = "id, ws_id, email, role, invited_by, status, created_at, answered_at";

// c is the column where the workspace fields start. domain_join is true only when the stored value
// is exactly 1.
WorkspaceRow read_workspace(const Statement& s, int c = 0) {
  WorkspaceRow w;
  w.id = s.text(c);
  w.name = s.text(c + 1);
  w.domain = s.opt_text(c + 2);
  w.domain_join = s.integer(c + 3) == 1;
  w.owner_uid = s.text(c + 4);
  w.created_at = s.integer(c + 5);
  w.vibe = s.opt_text(c + 6);
  return w;
}

// Reads from column 0, so it suits only queries whose select list is exactly kNoteCols.
NoteRow read_note(const Statement& s) {
  NoteRow n;
  n.id = s.text(0);
  n.ws_id = s.text(1);
  n.folder_id = s.opt_text(2);
  n.title = s.text(3);
  n.kind = s.text(4);
  n.ord = s.real(5);
  n.status = s.text(6);
  n.preview = s.text(7);
  n.has_content = s.integer(8) != 0;
  n.is_public = s.integer(9) != 0;
  n.created_by = s.text(10);
  n.created_at = s.integer(11);
  n.updated_at = s.integer(12);
  return n;
}

// The offset c lets notifications_for read the joined invite columns starting at 13.
InviteRow read_invite(const Statement& s, int c = 0) {
  InviteRow i;
  i.id = s.text(c);
  i.ws_id = s.text(c + 1);
  i.email = s.text(c + 2);
  i.role = s.text(c + 3);
  i.invited_by = s.text(c + 4);
  i.status = s.text(c + 5);
  i.created_at = s.integer(c + 6);
  i.answered_at = s.integer(c + 7);
  return i;
}

// Wraps a single connection opened with NOMUTEX, so only one thread at a time may run statements
// on it. interrupt() is the exception, since it only sets an atomic flag and calls
// sqlite3_interrupt. Statements are cached by their exact SQL text.
class SqliteStore final : public Store {
 public:
  // read_only opens without CREATE, so a missing file fails instead of being created empty.
  explicit SqliteStore(const std::string& path, bool read_only = false) {
    int flags = read_only ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                          : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // open_v2 can fail and still hand back a handle that must be closed; a null db_ means the
    // handle could not even be allocated.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("open " + path + ": " + msg);
    }
    // Extended result codes make error messages and codes more specific.
    sqlite3_extended_result_codes(db_, 1);
    // Checked every thousand virtual machine steps: a statement past its
    // budget stops within microseconds.
    sqlite3_progress_handler(db_, 1000, &SqliteStore::past_deadline, this);
    // A reader never migrates: it refuses any file whose user_version is not exactly the number of
    // migrations, whether older or newer.
    if (read_only) {
      exec("PRAGMA query_only=ON");
      exec("PRAGMA busy_timeout=5000");
      // A negative cache_size is in KiB, so -8192 is about 8 MiB here and -16384 about 16 MiB for
      // the writer.
      exec("PRAGMA cache_size=-8192");
      if (schema_version() != static_cast<int>(std::size(kMigrations)))
        throw StoreError("open " + path + " for reading: the schema is not this program's");
      return;
    }
    // WAL lets reader connections keep reading while this connection writes.
    exec("PRAGMA journal_mode=WAL");
    // FULL: an acknowledged change survives a power cut; group commit keeps
    // this to one sync per batch.
    exec("PRAGMA synchronous=FULL");
    // Foreign keys are off by default and must be enabled per connection; without this, the ON
    // DELETE CASCADE clauses in the schema do nothing.
    exec("PRAGMA foreign_keys=ON");
    // Waits up to 5000 ms for a lock held by another connection before failing with SQLITE_BUSY.
    exec("PRAGMA busy_timeout=5000");
    // Busy notes rewrite the same index pages in every commit: a longer WAL
    // lets one checkpoint copy each page once instead of every few commits,
    // and a larger page cache keeps the hot pages from being read back.
    exec("PRAGMA wal_autocheckpoint=8000");
    exec("PRAGMA cache_size=-16384");
    // The schema must be current before any cached statement is prepared against its tables.
    migrate();
    // Seeds the fold counter from what is actually in note_log, so rows left by an earlier run
    // count toward the next fold.
    auto& rows = stmt("SELECT count(*) FROM note_log");
    log_rows_ = rows.step() ? rows.integer(0) : 0;
    rows.reset();
  }
  // Statements are finalized first; sqlite3_close refuses to close while unfinalized statements
  // remain.
  ~SqliteStore() override {
    statements_.clear();
    sqlite3_close(db_);
  }

  // Prepared once: these run for every storage job.
  void begin() override { stmt("BEGIN IMMEDIATE").run(); }
  // Ends the transaction opened by begin() with BEGIN IMMEDIATE, which took the write lock at the
  // start so later writes in it cannot hit SQLITE_BUSY.
  void commit() override { stmt("COMMIT").run(); }
  // Runs only while a transaction is open, so it is harmless after a failed BEGIN or after SQLite
  // has already rolled back. It uses exec rather than stmt(), so it still runs after an interrupt
  // or a spent deadline, where stmt() would throw.
  void rollback() override {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  }
  // The savepoint name is fixed, so savepoints are meant to be used one level at a time inside the
  // begin()/commit() pair.
  void savepoint() override { stmt("SAVEPOINT job").run(); }
  void release_savepoint() override { stmt("RELEASE job").run(); }
  // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE has to follow. Both go
  // through exec so they still work after an interruption.
  void rollback_to_savepoint() override {
    exec("ROLLBACK TO job");
    exec("RELEASE job");
  }

  void interrupt() override {
    // sqlite3_interrupt alone is forgotten when it lands between statements.
    interrupted_ = true;
    // Aborts a statement that is running right now; the flag stops every later stmt() call.
    sqlite3_interrupt(db_);
  }
  // time_point::max() means no deadline. Both stmt() and the progress handler compare against this
  // value.
  void set_deadline(std::chrono::steady_clock::time_point deadline) override { deadline_ = deadline; }

  // user_version counts the migrations applied, starting at 0 for a new file.
  int schema_version() override {
    auto& s = stmt("PRAGMA user_version");
    int v = s.step() ? static_cast<int>(s.integer(0)) : 0;
    s.reset();
    return v;
  }

  // Profiles ---------------------------------------------------------------

  void upsert_profile(const Profile& p) override {
    // Keyed on uid; a second call for the same uid overwrites every other field.
    stmt("INSERT INTO profiles(uid, email, name, photo_url, updated_at) VALUES(?,?,?,?,?) "
         "ON CONFLICT(uid) DO UPDATE SET email=excluded.email, name=excluded.name, "
         "photo_url=excluded.photo_url, updated_at=excluded.updated_at")
        .bind(p.uid).bind(p.email).bind(p.name).bind(p.photo_url).bind(p.updated_at).run();
  }
  std::optional<Profile> profile_by_uid(const std::string& uid) override {
    return one_profile(stmt("SELECT uid, email, name, photo_url, updated_at FROM profiles WHERE uid=?").bind(uid));
  }
  // Email is not unique in profiles, so the most recently updated profile with that email wins.
  std::optional<Profile> profile_by_email(const std::string& email) override {
    return one_profile(stmt("SELECT uid, email, name, photo_url, updated_at FROM profiles WHERE email=? "
                            "ORDER BY updated_at DESC LIMIT 1")
                           .bind(email));
  }
  bool people_related(const std::string& uid, const std::string& email, const std::string& other_uid,
                      const std::string& other_email) override {
    // ?1 is uid, ?2 is email, ?3 is other_uid, ?4 is other_email. The result is true when both are
    // active members of one workspace, when other_uid invited this email, or when other_email has
    // an invite to a workspace where uid is an active member. The ''-guards keep empty emails from
    // matching, and the test is not symmetric in its two people.
    auto& s = stmt(
        "SELECT EXISTS(SELECT 1 FROM members a JOIN members b ON a.ws_id=b.ws_id "
        "  WHERE a.uid=?1 AND a.status='active' AND b.uid=?3 AND b.status='active') "
        "OR EXISTS(SELECT 1 FROM invites WHERE ?2<>'' AND email=?2 AND invited_by=?3) "
        "OR EXISTS(SELECT 1 FROM invites i JOIN members m ON m.ws_id=i.ws_id "
        "  WHERE m.uid=?1 AND m.status='active' AND ?4<>'' AND i.email=?4)");
    s.bind(uid).bind(email).bind(other_uid).bind(other_email);
    bool related = s.step() && s.integer(0) != 0;
    s.reset();
    return related;
  }

  // Workspaces -------------------------------------------------------------

  void insert_workspace(const WorkspaceRow& w) override {
    // Binds in kWorkspaceCols order; domain and vibe may bind NULL.
    stmt(std::string("INSERT INTO workspaces(") + kWorkspaceCols + ") VALUES(?,?,?,?,?,?,?)")
        .bind(w.id).bind(w.name).bind(w.domain).bind(w.domain_join).bind(w.owner_uid).bind(w.created_at)
        .bind(w.vibe).run();
  }
  // Returns nullopt when no workspace has this id.
  std::optional<WorkspaceRow> workspace(const std::string& id) override {
    auto& s = stmt(std::string("SELECT ") + kWorkspaceCols + " FROM workspaces WHERE id=?").bind(id);
    std::optional<WorkspaceRow> out;
    if (s.step()) out = read_workspace(s);
    s.reset();
    return out;
  }
  void update_workspace(const WorkspaceRow& w) override {
    // owner_uid and created_at are never changed here.
    stmt("UPDATE workspaces SET name=?, domain=?, domain_join=?, vibe=? WHERE id=?")
        .bind(w.name).bind(w.domain).bind(w.domain_join).bind(w.vibe).bind(w.id).run();
  }
  void delete_workspace(const std::string& id) override {
    // With foreign keys on, this cascades to members, invites, folders, notes and ws_ops. Through
    // notes it also removes note_updates and note_texts (and so search rows), and the notes_log_ad
    // trigger clears note_log. Notifications have no foreign key and stay behind.
    stmt("DELETE FROM workspaces WHERE id=?").bind(id).run();
  }
  std::vector<WorkspaceRow> workspaces_of(const std::string& uid) override {
    // Only active memberships count. Ordering by created_at and then id gives a stable order even
    // when creation times are equal.
    return workspaces(stmt(std::string("SELECT w.id, w.name, w.domain, w.domain_join, w.owner_uid, w.created_at, "
                                       "w.vibe FROM workspaces w JOIN members m ON m.ws_id=w.id "
                                       "WHERE m.uid=? AND m.status='active' ORDER BY w.created_at, w.id"))
                          .bind(uid));
  }
  std::vector<WorkspaceRow> workspaces_joinable_by_domain(const std::string& domain) override {
    // Only workspaces that set domain_join=1 are listed, even if their domain matches.
    return workspaces(stmt(std::string("SELECT ") + kWorkspaceCols +
                           " FROM workspaces WHERE domain=? AND domain_join=1 ORDER BY created_at, id")
                          .bind(domain));
  }

  // Members ----------------------------------------------------------------

  std::optional<MemberRow> member(const std::string& ws_id, const std::string& uid) override {
    // Returns the membership whatever its status, unlike active_members.
    auto& s = stmt("SELECT ws_id, uid, email, role, status, added_at FROM members WHERE ws_id=? AND uid=?")
                  .bind(ws_id).bind(uid);
    std::optional<MemberRow> out;
    if (s.step()) {
      MemberRow m;
      m.ws_id = s.text(0);
      m.uid = s.text(1);
      m.email = s.text(2);
      m.role = s.text(3);
      m.status = s.text(4);
      m.added_at = s.integer(5);
      out = std::move(m);
    }
    s.reset();
    return out;
  }
  std::vector<MemberRow> active_members(const std::string& ws_id) override {
    // LEFT JOIN keeps members that have no profile; their NULL name and photo become empty strings
    // through text().
    auto& s = stmt(
        "SELECT m.ws_id, m.uid, m.email, m.role, m.status, m.added_at, p.name, p.photo_url "
        "FROM members m LEFT JOIN profiles p ON p.uid=m.uid WHERE m.ws_id=? AND m.status='active' "
        "ORDER BY m.added_at, m.uid")
                  .bind(ws_id);
    std::vector<MemberRow> out;
    while (s.step()) {
      MemberRow m;
      m.ws_id = s.text(0);
      m.uid = s.text(1);
      m.email = s.text(2);
      m.role = s.text(3);
      m.status = s.text(4);
      m.added_at = s.integer(5);
      m.display_name = s.text(6);
      m.photo_url = s.text(7);
      out.push_back(std::move(m));
    }
    s.reset();
    return out;
  }
  void upsert_member(const MemberRow& m) override {
    // Re-adding an existing member overwrites role, status and added_at.
    stmt("INSERT INTO members(ws_id, uid, email, role, status, added_at) VALUES(?,?,?,?,?,?) "
         "ON CONFLICT(ws_id, uid) DO UPDATE SET email=excluded.email, role=excluded.role, "
         "status=excluded.status, added_at=excluded.added_at")
        .bind(m.ws_id).bind(m.uid).bind(m.email).bind(m.role).bind(m.status).bind(m.added_at).run();
  }
  int count_active_owners(const std::string& ws_id) override {
    // Counts only active members with role 'owner'; 0 if there are none.
    auto& s = stmt("SELECT COUNT(*) FROM members WHERE ws_id=? AND status='active' AND role='owner'").bind(ws_id);
    int n = s.step() ? static_cast<int>(s.integer(0)) : 0;
    s.reset();
    return n;
  }

  // Invitations ------------------------------------------------------------

  void insert_invite(const InviteRow& i) override {
    // Bind order must follow kInviteCols.
    stmt(std::string("INSERT INTO invites(") + kInviteCols + ") VALUES(?,?,?,?,?,?,?,?)")
        .bind(i.id).bind(i.ws_id).bind(i.email).bind(i.role).bind(i.invited_by).bind(i.status).bind(i.created_at)
        .bind(i.answered_at).run();
  }
  std::optional<InviteRow> invite(const std::string& id) override {
    return one_invite(stmt(std::string("SELECT ") + kInviteCols + " FROM invites WHERE id=?").bind(id));
  }
  std::optional<InviteRow> open_invite(const std::string& ws_id, const std::string& email) override {
    // Without ORDER BY, if several pending invites exist for the pair, any one of them may be
    // returned.
    return one_invite(stmt(std::string("SELECT ") + kInviteCols +
                           " FROM invites WHERE ws_id=? AND email=? AND status='pending' LIMIT 1")
                          .bind(ws_id).bind(email));
  }
  std::vector<InviteRow> open_invites(const std::string& ws_id) override {
    // Pending invites only, oldest first, with id breaking ties.
    auto& s = stmt(std::string("SELECT ") + kInviteCols +
                   " FROM invites WHERE ws_id=? AND status='pending' ORDER BY created_at, id")
                  .bind(ws_id);
    std::vector<InviteRow> out;
    while (s.step()) out.push_back(read_invite(s));
    s.reset();
    return out;
  }
  void set_invite_status(const std::string& id, const std::string& status, int64_t at) override {
    // Also stamps answered_at with the given time.
    stmt("UPDATE invites SET status=?, answered_at=? WHERE id=?").bind(status).bind(at).bind(id).run();
  }

  // Notifications ----------------------------------------------------------

  void insert_notification(const NotificationRow& n) override {
    // read is bound as 0/1 through bind(bool).
    stmt("INSERT INTO notifications(id, recipient_uid, recipient_email, kind, read, created_at, actor_uid, "
         "actor_name, actor_email, ws_id, ws_name, subject_id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind(n.id).bind(n.recipient_uid).bind(n.recipient_email).bind(n.kind).bind(n.read).bind(n.created_at)
        .bind(n.actor_uid).bind(n.actor_name).bind(n.actor_email).bind(n.ws_id).bind(n.ws_name)
        .bind(n.subject_id).run();
  }
  std::vector<NotificationRow> notifications_for(const std::string& uid, const std::string& email,
                                                 int limit) override {
    // Matches by uid, or by email when the email is non-empty. The workspace's current name is
    // preferred over the stored ws_name, which still serves once the workspace is gone; column 12
    // records whether it still exists. Columns 13–20 are the subject invite, if any. A negative
    // limit means no limit to SQLite.
    auto& s = stmt(
        "SELECT n.id, n.recipient_uid, n.recipient_email, n.kind, n.read, n.created_at, n.actor_uid, "
        "n.actor_name, n.actor_email, n.ws_id, COALESCE(w.name, n.ws_name), n.subject_id, w.id IS NOT NULL, "
        "i.id, i.ws_id, i.email, i.role, i.invited_by, i.status, i.created_at, i.answered_at "
        "FROM notifications n LEFT JOIN workspaces w ON w.id=n.ws_id LEFT JOIN invites i ON i.id=n.subject_id "
        "WHERE n.recipient_uid=?1 OR (?2<>'' AND n.recipient_email=?2) "
        "ORDER BY n.created_at DESC, n.id DESC LIMIT ?3")
                  .bind(uid).bind(email).bind(limit);
    std::vector<NotificationRow> out;
    while (s.step()) {
      NotificationRow n;
      n.id = s.text(0);
      n.recipient_uid = s.text(1);
      n.recipient_email = s.text(2);
      n.kind = s.text(3);
      n.read = s.integer(4) != 0;
      n.created_at = s.integer(5);
      n.actor_uid = s.text(6);
      n.actor_name = s.text(7);
      n.actor_email = s.text(8);
      n.ws_id = s.text(9);
      n.ws_name = s.text(10);
      n.subject_id = s.text(11);
      n.ws_exists = s.integer(12) != 0;
      // A NULL i.id means no invite matched subject_id, so n.invite stays empty.
      if (!s.is_null(13)) n.invite = read_invite(s, 13);
      out.push_back(std::move(n));
    }
    s.reset();
    return out;
  }
  void mark_notifications_read(const std::string& uid, const std::string& email,
                               const std::vector<std::string>& ids) override {
    // An empty id list marks every unread notification addressed to this person as read.
    if (ids.empty()) {
      stmt("UPDATE notifications SET read=1 WHERE read=0 AND (recipient_uid=?1 OR (?2<>'' AND recipient_email=?2))")
          .bind(uid).bind(email).run();
      return;
    }
    // Each id is updated only if it is addressed to this uid or email; ids belonging to others are
    // skipped without error.
    for (auto& id : ids)
      stmt("UPDATE notifications SET read=1 WHERE id=?3 AND (recipient_uid=?1 OR (?2<>'' AND recipient_email=?2))")
          .bind(uid).bind(email).bind(id).run();
  }

  // Directory --------------------------------------------------------------

  std::vector<NoteRow> notes(const std::string& ws_id) override {
    // Most recently updated first, with id deciding ties.
    auto& s = stmt(std::string("SELECT ") + kNoteCols + " FROM notes WHERE ws_id=? ORDER BY updated_at DESC, id")
                  .bind(ws_id);
    std::vector<NoteRow> out;
    while (s.step()) out.push_back(read_note(s));
    s.reset();
    return out;
  }
  std::vector<FolderRow> folders(const std::string& ws_id) override {
    // Folders come in their ord order, with id deciding ties.
    auto& s = stmt("SELECT id, ws_id, name, ord FROM folders WHERE ws_id=? ORDER BY ord, id").bind(ws_id);
    std::vector<FolderRow> out;
    while (s.step()) out.push_back(FolderRow{s.text(0), s.text(1), s.text(2), s.real(3)});
    s.reset();
    return out;
  }
  std::optional<NoteRow> note(const std::string& id) override {
    auto& s = stmt(std::string("SELECT ") + kNoteCols + " FROM notes WHERE id=?").bind(id);
    std::optional<NoteRow> out;
    if (s.step()) out = read_note(s);
    s.reset();
    return out;
  }
  // The notes_text_ai trigger creates the note_texts row that search depends on.
  void insert_note(const NoteRow& n) override {
    stmt(std::string("INSERT INTO notes(") + kNoteCols + ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)")
        .bind(n.id).bind(n.ws_id).bind(n.folder_id).bind(n.title).bind(n.kind).bind(n.ord).bind(n.status)
        .bind(n.preview).bind(n.has_content).bind(n.is_public).bind(n.created_by).bind(n.created_at)
        .bind(n.updated_at).run();
  }
  void update_note(const NoteRow& n) override {
    // ws_id, kind, ord and created_* stay unchanged. A changed title is copied into note_texts by
    // the notes_text_au trigger.
    stmt("UPDATE notes SET folder_id=?, title=?, status=?, preview=?, has_content=?, is_public=?, updated_at=? "
         "WHERE id=?")
        .bind(n.folder_id).bind(n.title).bind(n.status).bind(n.preview).bind(n.has_content).bind(n.is_public)
        .bind(n.updated_at).bind(n.id).run();
  }
  // Cascades to note_updates and note_texts; the notes_log_ad trigger removes the note's note_log
  // rows.
  void delete_note(const std::string& id) override { stmt("DELETE FROM notes WHERE id=?").bind(id).run(); }
  std::optional<FolderRow> folder(const std::string& id) override {
    auto& s = stmt("SELECT id, ws_id, name, ord FROM folders WHERE id=?").bind(id);
    std::optional<FolderRow> out;
    if (s.step()) out = FolderRow{s.text(0), s.text(1), s.text(2), s.real(3)};
    s.reset();
    return out;
  }
  void insert_folder(const FolderRow& f) override {
    // Unlike notes, folders' ord is the only ordering key; it is stored as REAL.
    stmt("INSERT INTO folders(id, ws_id, name, ord) VALUES(?,?,?,?)").bind(f.id).bind(f.ws_id).bind(f.name)
        .bind(f.ord).run();
  }
  void update_folder(const FolderRow& f) override {
    stmt("UPDATE folders SET name=?, ord=? WHERE id=?").bind(f.name).bind(f.ord).bind(f.id).run();
  }
  // notes.folder_id has no foreign key, so deleting a folder alone leaves notes pointing at it;
  // release_folder_notes is what clears them.
  void delete_folder(const std::string& id) override { stmt("DELETE FROM folders WHERE id=?").bind(id).run(); }
  // Reads the affected notes first, then clears folder_id in one UPDATE, and returns copies that
  // match the stored rows. updated_at is not touched.
  std::vector<NoteRow> release_folder_notes(const std::string& folder_id) override {
    auto& s = stmt(std::string("SELECT ") + kNoteCols + " FROM notes WHERE folder_id=?").bind(folder_id);
    std::vector<NoteRow> out;
    while (s.step()) out.push_back(read_note(s));
    s.reset();
    stmt("UPDATE notes SET folder_id=NULL WHERE folder_id=?").bind(folder_id).run();
    for (auto& n : out) n.folder_id.reset();
    return out;
  }

  // Operation ids ----------------------------------------------------------

  std::optional<OpRecord> op_record(const std::string& ws_id, const std::string& op_id) override {
    // nullopt means this operation id was never recorded, or its record has been pruned.
    auto& s = stmt("SELECT applied FROM ws_ops WHERE ws_id=? AND op_id=?").bind(ws_id).bind(op_id);
    std::optional<OpRecord> out;
    if (s.step()) out = OpRecord{s.integer(0) != 0};
    s.reset();
    return out;
  }
  void record_op(const std::string& ws_id, const std::string& op_id, const OpRecord& r, int64_t at) override {
    // A repeated op id replaces the earlier record, including its timestamp.
    stmt("INSERT OR REPLACE INTO ws_ops(ws_id, op_id, applied, at) VALUES(?,?,?,?)")
        .bind(ws_id).bind(op_id).bind(r.applied).bind(at).run();
  }
  // Removes records whose at is strictly before the cut-off.
  void prune_op_records(int64_t before) override { stmt("DELETE FROM ws_ops WHERE at<?").bind(before).run(); }

 private:
  // Number of log rows, as counted by log_rows_, that triggers a fold.
  static constexpr int64_t kFoldRows = 4096;

  // Moves the log into note_updates in arrival order: each note's index
  // pages are written once per fold instead of once per commit.
  void fold_note_log() {
    // Rows of a note deleted meanwhile (a workspace's notes go by cascade)
    // are dropped with the rest.
    stmt("INSERT INTO note_updates(note_id, data, at) SELECT l.note_id, l.data, l.at FROM note_log l "
         "WHERE EXISTS (SELECT 1 FROM notes n WHERE n.id=l.note_id) ORDER BY l.id")
        .run();
    // The copy above has moved every row still needed, so the log is emptied and the counter
    // starts again from zero.
    stmt("DELETE FROM note_log").run();
    log_rows_ = 0;
  }

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StoreError(std::string(sql).substr(0, 40) + ": " + msg);
    }
  }

  // Checks the interrupt flag and the deadline before handing out any statement. The same SQL text
  // always yields the same cached object, so a caller must finish with one result set before
  // asking for that text again.
  Statement& stmt(const std::string& sql) {
    if (interrupted_) throw StoreInterrupted("interrupted");
    // Skipping the check when no deadline is set avoids reading the clock.
    if (deadline_ != std::chrono::steady_clock::time_point::max() && std::chrono::steady_clock::now() > deadline_)
      throw StoreInterrupted("time budget spent");
    auto it = statements_.find(sql);
    if (it == statements_.end()) it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    return it->second->reset();
  }

  void migrate() {
    // The target version equals the number of entries in kMigrations.
    constexpr int target = static_cast<int>(std::size(kMigrations));
    int version = schema_version();
    if (version > target)
      throw StoreError("database schema " + std::to_string(version) + " is newer than this program (" +
                       std::to_string(target) + ")");
    // Each step runs in its own transaction together with its version bump, so a failure leaves
    // the file at the last complete step. For example, a file at version 2 runs entries 2 and 3
    // and ends at version 4.
    for (; version < target; ++version) {
      begin();
      try {
        exec(kMigrations[version]);
        exec(("PRAGMA user_version=" + std::to_string(version + 1)).c_str());
        commit();
      } catch (...) {
        // Undoes the half-applied step, then lets the error propagate, so opening fails.
        rollback();
        throw;
      }
    }
  }

  // Note documents ----------------------------------------------------------

  void append_note_update(const std::string& note_id, const std::string& update, int64_t at) override {
    // Writes straight to note_updates, bypassing note_log and the fold counter.
    stmt("INSERT INTO note_updates(note_id, data, at) VALUES(?,?,?)").bind(note_id).bind_blob(update).bind(at).run();
  }
  bool store_note_changes(const std::string& note_id, std::span<const std::string_view> updates,
                          int64_t at) override {
    // note_log has no foreign key, so the note's existence is checked here; a missing note yields
    // false and nothing is written.
    auto& exists = stmt("SELECT 1 FROM notes WHERE id=?").bind(note_id);
    bool found = exists.step();
    exists.reset();
    if (!found) return false;
    auto& insert = stmt("INSERT INTO note_log(note_id, data, at) VALUES(?,?,?)");
    // Every update in the batch gets the same timestamp.
    for (auto update : updates) insert.reset().bind(note_id).bind_blob(update).bind(at).run();
    // An estimate is enough: it only decides when to fold.
    log_rows_ += static_cast<int64_t>(updates.size());
    // Example: with log_rows_ at 4090, a batch of 10 brings it to 4100, which reaches 4096 and
    // folds the log within this call.
    if (log_rows_ >= kFoldRows) fold_note_log();
    return true;
  }
  // The result is note_updates rows followed by note_log rows, each in id order.
  std::vector<std::string> note_updates(const std::string& note_id) override {
    std::vector<std::string> out;
    // Folded rows are older than any row still in the log.
    for (const char* sql : {"SELECT data FROM note_updates WHERE note_id=? ORDER BY id",
                            "SELECT data FROM note_log WHERE note_id=? ORDER BY id"}) {
      auto& s = stmt(sql).bind(note_id);
      while (s.step()) out.push_back(s.blob(0));
      s.reset();
    }
    return out;
  }
  std::vector<std::pair<int64_t, std::string>> note_update_rows(const std::string& note_id) override {
    // Folding first means the returned ids are note_updates ids that can be passed on to
    // compact_note_updates.
    fold_note_log();
    auto& s = stmt("SELECT id, data FROM note_updates WHERE note_id=? ORDER BY id").bind(note_id);
    std::vector<std::pair<int64_t, std::string>> out;
    while (s.step()) out.emplace_back(s.integer(0), s.blob(1));
    s.reset();
    return out;
  }
  // Log rows are newer than folded rows, so the log is checked first; if the log has nothing,
  // note_updates is tried. nullopt means the note has no stored changes.
  std::optional<int64_t> last_note_change(const std::string& note_id) override {
    std::optional<int64_t> out;
    for (const char* sql : {"SELECT at FROM note_log WHERE note_id=? ORDER BY id DESC LIMIT 1",
                            "SELECT at FROM note_updates WHERE note_id=? ORDER BY id DESC LIMIT 1"}) {
      auto& s = stmt(sql).bind(note_id);
      if (s.step()) out = s.integer(0);
      s.reset();
      if (out) break;
    }
    return out;
  }
  int64_t compact_note_updates(const std::string& note_id, int64_t last_id, const std::string& merged) override {
    // Row ids are note_updates' own: whatever the log holds moves there first.
    fold_note_log();
    // The merged row stands for changes made up to its newest row: storing it
    // must not look like a new change.
    auto& newest = stmt("SELECT at FROM note_updates WHERE note_id=? AND id<=? ORDER BY id DESC LIMIT 1")
                       .bind(note_id).bind(last_id);
    // If no row with id<=last_id remains, the merged row is stamped with now_ms().
    int64_t at = newest.step() ? newest.integer(0) : now_ms();
    newest.reset();
    // An empty merged string only deletes the rows and appends nothing.
    stmt("DELETE FROM note_updates WHERE note_id=? AND id<=?").bind(note_id).bind(last_id).run();
    if (!merged.empty()) append_note_update(note_id, merged, at);
    // Returns the total bytes still stored for the note, or 0 when no rows are left.
    auto& s = stmt("SELECT COALESCE(SUM(length(data)), 0) FROM note_updates WHERE note_id=?").bind(note_id);
    int64_t bytes = s.step() ? s.integer(0) : 0;
    s.reset();
    return bytes;
  }

  bool writes_anywhere(const std::string& uid) override {
    // True if the uid is an active owner or editor in at least one workspace.
    auto& s = stmt("SELECT EXISTS(SELECT 1 FROM members WHERE uid=? AND status='active' AND role IN ('owner','editor'))")
                  .bind(uid);
    bool yes = s.step() && s.integer(0) != 0;
    s.reset();
    return yes;
  }

  void set_note_search_text(const std::string& note_id, const std::string& text) override {
    // text is bound twice, for the SET and for the IS NOT test. An unchanged body matches no row,
    // so the note_texts_au trigger does not rewrite the index for nothing.
    stmt("UPDATE note_texts SET body=? WHERE note_id=? AND body IS NOT ?").bind(text).bind(note_id).bind(text).run();
  }
  std::vector<SearchHit> search_notes(const std::string& uid, const std::string& match, int limit) override {
    // bm25 is lower for better matches; titles weigh more than bodies.
    auto& s = stmt(
        "SELECT t.note_id, snippet(note_search, -1, '', '', '…', 12), bm25(note_search, 4.0, 1.0) AS rank "
        "FROM note_search JOIN note_texts t ON t.doc=note_search.rowid "
        "JOIN notes n ON n.id=t.note_id AND n.status='active' "
        "JOIN members m ON m.ws_id=n.ws_id AND m.uid=? AND m.status='active' "
        "WHERE note_search MATCH ? ORDER BY rank LIMIT ?")
                  .bind(uid).bind(match).bind(limit);
    std::vector<SearchHit> out;
    while (s.step()) out.push_back(SearchHit{s.text(0), s.text(1), -s.real(2)});
    s.reset();
    return out;
  }

 private:
  // Reads at most one row and always resets the statement; nullopt when nothing matched.
  std::optional<Profile> one_profile(Statement& s) {
    std::optional<Profile> out;
    if (s.step()) out = Profile{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4)};
    s.reset();
    return out;
  }
  std::optional<InviteRow> one_invite(Statement& s) {
    std::optional<InviteRow> out;
    if (s.step()) out = read_invite(s);
    s.reset();
    return out;
  }
  // Expects the seven workspace columns from column 0, the same shape used by both workspace list
  // queries.
  std::vector<WorkspaceRow> workspaces(Statement& s) {
    std::vector<WorkspaceRow> out;
    while (s.step()) out.push_back(read_workspace(s));
    s.reset();
    return out;
  }

  // A nonzero return makes SQLite abort the running statement with SQLITE_INTERRUPT, which step()
  // turns into StoreInterrupted. With the default max() deadline, only the flag can trigger it.
  static int past_deadline(void* self) {
    auto* store = static_cast<SqliteStore*>(self);
    return store->interrupted_ || std::chrono::steady_clock::now() > store->deadline_ ? 1 : 0;
  }

  sqlite3* db_ = nullptr;
  // Keyed by the full SQL text; each Statement is finalized when the map is cleared.
  std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
  // An estimate of the rows in note_log, used only to decide when to fold.
  int64_t log_rows_ = 0;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  // Atomic because interrupt() can set it while another thread is running statements. Once set,
  // every later stmt() call throws.
  std::atomic<bool> interrupted_{false};
};

}  // namespace

// Example: `foo-bar baz foo` gives the words foo, bar and baz; the second foo is dropped as a
// duplicate, and words past kMaxSearchTerms are ignored. Each word is quoted, and gets a trailing
// * only when its character count reaches kMinPrefixChars. Empty or all-separator input returns an
// empty string.
std::string fts_query(const std::string& typed) {
  // Words are runs of anything but white space and the characters FTS5
  // treats as syntax; each becomes "word"* (a prefix term) or "word".
  std::string out, word;
  // A linear search is enough because the list never exceeds kMaxSearchTerms.
  std::vector<std::string> seen;
  auto flush = [&] {
    if (word.empty()) return;
    if (seen.size() < kMaxSearchTerms && std::find(seen.begin(), seen.end(), word) == seen.end()) {
      // Counts UTF-8 characters by skipping continuation bytes of the form 10xxxxxx; for instance
      // 'café' is 5 bytes but 4 characters.
      size_t chars = static_cast<size_t>(
          std::count_if(word.begin(), word.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
      if (!out.empty()) out += ' ';
      out += '"' + word + (chars >= kMinPrefixChars ? "\"*" : "\"");
      seen.push_back(word);
    }
    word.clear();
  };
  for (char c : typed) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes up to ' ' cover space, tab, newlines and control characters, while bytes of 0x80 and
    // above stay inside words. A '"' can never reach the output, so every quoted term stays
    // balanced.
    if (u <= ' ' || c == '"' || c == '*' || c == '(' || c == ')' || c == ':' || c == '^' || c == '+' || c == '-')
      flush();
    else
      word += c;
  }
  flush();
  return out;
}

// The writer connection, which migrates the schema on open.
std::unique_ptr<Store> open_sqlite_store(const std::string& path) { return std::make_unique<SqliteStore>(path); }
std::unique_ptr<Store> open_sqlite_reader(const std::string& path) {
  // The read-only connection, which fails unless the schema is exactly current.
  return std::make_unique<SqliteStore>(path, true);
}

}  // namespace scribbix::service
