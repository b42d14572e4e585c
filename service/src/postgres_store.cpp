// The PostgreSQL store: one libpq connection per Store, statements prepared
// once per connection and always given their values as parameters, foreign
// keys with cascades as in the SQLite store. Several service processes may
// share one database: schema changes take an advisory lock, and the note log
// is folded by one statement so that rows other connections commit meanwhile
// are never lost.
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>

#include "service/ids.h"
#include "service/store.h"

namespace scribbix::service {

namespace {

// Any number fixed by the program: serialises migrations of processes
// starting at once.
constexpr int64_t kMigrationLock = 0x5c71bb1c5;
// The first key of the per-note summary locks (the second is the note id's hash).
constexpr int64_t kSummaryLockClass = 7468152;

// Each entry moves the schema one version up; never edit a shipped entry.
const char* const kMigrations[] = {
    // 1: the whole schema as the SQLite store has it after its fourth step.
    R"sql(
CREATE TABLE profiles(
  uid TEXT PRIMARY KEY,
  email TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  photo_url TEXT NOT NULL DEFAULT '',
  updated_at BIGINT NOT NULL
);
CREATE INDEX profiles_email ON profiles(email) WHERE email <> '';

CREATE TABLE workspaces(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  domain TEXT,
  domain_join BOOLEAN NOT NULL DEFAULT false,
  owner_uid TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  vibe TEXT
);
CREATE INDEX workspaces_domain ON workspaces(domain) WHERE domain IS NOT NULL;

CREATE TABLE members(
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  email TEXT NOT NULL,
  role TEXT NOT NULL,
  status TEXT NOT NULL,
  added_at BIGINT NOT NULL,
  PRIMARY KEY(ws_id, uid)
);
CREATE INDEX members_uid ON members(uid);

CREATE TABLE invites(
  id TEXT PRIMARY KEY,
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  role TEXT NOT NULL,
  invited_by TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  answered_at BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX invites_ws ON invites(ws_id, email);
CREATE INDEX invites_email ON invites(email);

CREATE TABLE notifications(
  id TEXT PRIMARY KEY,
  recipient_uid TEXT NOT NULL DEFAULT '',
  recipient_email TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  read BOOLEAN NOT NULL DEFAULT false,
  created_at BIGINT NOT NULL,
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
  ord DOUBLE PRECISION NOT NULL
);
CREATE INDEX folders_ws ON folders(ws_id);

CREATE TABLE notes(
  id TEXT PRIMARY KEY,
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  folder_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL,
  ord DOUBLE PRECISION NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  preview TEXT NOT NULL DEFAULT '',
  has_content BOOLEAN NOT NULL DEFAULT false,
  is_public BOOLEAN NOT NULL DEFAULT false,
  created_by TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX notes_ws ON notes(ws_id, updated_at);
CREATE INDEX notes_folder ON notes(folder_id) WHERE folder_id IS NOT NULL;

CREATE TABLE ws_ops(
  ws_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  op_id TEXT NOT NULL,
  applied BOOLEAN NOT NULL,
  at BIGINT NOT NULL,
  PRIMARY KEY(ws_id, op_id)
);
CREATE INDEX ws_ops_at ON ws_ops(at);

-- Live note documents: an append-only log of updates per note.
CREATE TABLE note_updates(
  id BIGSERIAL PRIMARY KEY,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  data BYTEA NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX note_updates_note ON note_updates(note_id, id);

-- The newest updates of every note in arrival order, with no per-note index:
-- a commit of many notes' updates does not touch an index page per note.
-- They move to note_updates in bulk.
CREATE TABLE note_log(
  id BIGSERIAL PRIMARY KEY,
  note_id TEXT NOT NULL,
  data BYTEA NOT NULL,
  at BIGINT NOT NULL
);
CREATE FUNCTION notes_log_ad() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  DELETE FROM note_log WHERE note_id = OLD.id;
  RETURN OLD;
END $$;
CREATE TRIGGER notes_log_ad AFTER DELETE ON notes FOR EACH ROW EXECUTE FUNCTION notes_log_ad();

-- Full-text search. Words are what the SQLite store's tokenizer takes for
-- words: runs of letters and digits (ASCII punctuation separates them, so an
-- e-mail address or a dotted name is several words), folded to lower case
-- without accents.
CREATE EXTENSION IF NOT EXISTS unaccent;
CREATE TEXT SEARCH CONFIGURATION scribbix_search (COPY = pg_catalog.simple);
ALTER TEXT SEARCH CONFIGURATION scribbix_search
  ALTER MAPPING FOR asciiword, word, numword, asciihword, hword, numhword, hword_asciipart, hword_part,
    hword_numpart
  WITH unaccent, simple;
CREATE FUNCTION search_words(t TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  RETURN regexp_replace(t, '[\x01-\x2F\x3A-\x40\x5B-\x60\x7B-\x7F]+', ' ', 'g');
CREATE TABLE note_texts(
  note_id TEXT PRIMARY KEY REFERENCES notes(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  words TSVECTOR GENERATED ALWAYS AS (
    setweight(to_tsvector('scribbix_search', search_words(title)), 'A') ||
    setweight(to_tsvector('scribbix_search', search_words(body)), 'D')) STORED
);
CREATE INDEX note_texts_words ON note_texts USING gin(words);
CREATE FUNCTION notes_text_ai() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO note_texts(note_id, title) VALUES (NEW.id, NEW.title);
  RETURN NEW;
END $$;
CREATE TRIGGER notes_text_ai AFTER INSERT ON notes FOR EACH ROW EXECUTE FUNCTION notes_text_ai();
CREATE FUNCTION notes_text_au() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE note_texts SET title = NEW.title WHERE note_id = NEW.id;
  RETURN NEW;
END $$;
CREATE TRIGGER notes_text_au AFTER UPDATE OF title ON notes FOR EACH ROW
  WHEN (NEW.title IS DISTINCT FROM OLD.title) EXECUTE FUNCTION notes_text_au();
)sql",
    // 2: uploaded media in the database, so every node serves every upload.
    // Stored uncompressed: media is compressed already.
    R"sql(
CREATE TABLE media(
  key TEXT PRIMARY KEY,
  bytes BYTEA NOT NULL,
  created_at BIGINT NOT NULL
);
ALTER TABLE media ALTER COLUMN bytes SET STORAGE EXTERNAL;
)sql",
};

// The values of one statement, as libpq takes them: text, or bytes sent in
// binary form.
class Params {
 public:
  // Each value is copied into values_, so a Params built from temporaries stays valid. Format 0 is
  // text and 1 is binary, as libpq's paramFormats take them, and the three vectors always grow
  // together.
  Params& text(const std::string& v) { return add(v.data(), v.size(), 0); }
  Params& text(const char* v) { return add(v, std::strlen(v), 0); }
  Params& opt(const std::optional<std::string>& v) {
    if (v) return text(*v);
    // A missing value becomes SQL NULL: an empty placeholder keeps the vectors the same length,
    // and fill() passes a null pointer for it.
    values_.emplace_back();
    nulls_.push_back(true);
    formats_.push_back(0);
    return *this;
  }
  Params& i64(int64_t v) {
    // 24 bytes hold the longest int64 text, "-9223372036854775808" (20 characters), so to_chars
    // cannot run out of room; the server parses the text.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return add(buf, static_cast<size_t>(r.ptr - buf), 0);
  }
  Params& real(double v) {
    char buf[40];
    // to_chars without a precision writes the shortest text that reads back as the same double, so
    // ord values survive the round trip through the server exactly.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return add(buf, static_cast<size_t>(r.ptr - buf), 0);
  }
  // "t" and "f" are PostgreSQL's text input forms for boolean, and Rows::boolean reads the same
  // letters back.
  Params& boolean(bool v) { return add(v ? "t" : "f", 1, 0); }
  // bytea is sent in binary form, so its bytes travel unescaped, embedded zero bytes included.
  Params& bytes(std::string_view v) { return add(v.data(), v.size(), 1); }
  // A one-dimensional bytea[] in the binary array form.
  Params& bytea_array(std::span<const std::string_view> items) {
    std::string out;
    // The header is five 32-bit words (20 bytes), and each element adds a 4-byte length plus its
    // bytes. For the items "ab" and "c" that is 20 + 6 + 5 = 31 bytes.
    size_t total = 20;
    for (auto v : items) total += 4 + v.size();
    out.reserve(total);
    // The binary array format is big-endian, so the most significant byte is written first.
    auto be32 = [&out](uint32_t x) {
      char b[4] = {static_cast<char>(x >> 24), static_cast<char>(x >> 16), static_cast<char>(x >> 8),
                   static_cast<char>(x)};
      out.append(b, 4);
    };
    be32(1);   // dimensions
    be32(0);   // no nulls
    be32(17);  // bytea
    be32(static_cast<uint32_t>(items.size()));
    be32(1);  // lower bound
    for (auto v : items) {
      be32(static_cast<uint32_t>(v.size()));
      out.append(v);
    }
    return add(out.data(), out.size(), 1);
  }

  // int because libpq's nParams is an int.
  int size() const { return static_cast<int>(values_.size()); }
  // Pointers stay valid while this object lives and is not added to.
  void fill(std::vector<const char*>& values, std::vector<int>& lengths) const {
    // libpq ignores lengths for text parameters and uses them for the binary ones: the bytea
    // values and the bytea arrays.
    values.resize(values_.size());
    lengths.resize(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
      values[i] = nulls_[i] ? nullptr : values_[i].data();
      lengths[i] = static_cast<int>(values_[i].size());
    }
  }
  const int* formats() const { return formats_.data(); }

 private:
  Params& add(const char* p, size_t n, int format) {
    values_.emplace_back(p, n);
    nulls_.push_back(false);
    formats_.push_back(format);
    return *this;
  }
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
  std::vector<int> formats_;
};

// One result, rows and columns in text form.
class Rows {
 public:
  // Owns its PGresult and hands it to PQclear when destroyed. A move leaves null in the source, so
  // each result is cleared by one owner only, and copies are not allowed.
  explicit Rows(PGresult* r) : r_(r) {}
  ~Rows() { PQclear(r_); }
  Rows(Rows&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  int count() const { return PQntuples(r_); }
  bool is_null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  // The length is taken from PQgetlength, so values with embedded zero bytes are read whole; a
  // NULL column reads as an empty string.
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  std::optional<std::string> opt_text(int row, int col) const {
    if (is_null(row, col)) return std::nullopt;
    return text(row, col);
  }
  int64_t integer(int row, int col) const {
    const char* p = PQgetvalue(r_, row, col);
    int64_t v = 0;
    // A value from_chars cannot parse, such as the empty text libpq gives for NULL, leaves v at 0.
    std::from_chars(p, p + PQgetlength(r_, row, col), v);
    return v;
  }
  double real(int row, int col) const {
    const char* p = PQgetvalue(r_, row, col);
    double v = 0;
    std::from_chars(p, p + PQgetlength(r_, row, col), v);
    return v;
  }
  // Boolean columns come back as "t" or "f". A NULL gives the empty string, whose first character
  // is the terminator, so it reads as false.
  bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
  // The command tag the server sent, which commit() compares with "COMMIT" to notice a transaction
  // the server rolled back instead.
  std::string command() const { return PQcmdStatus(r_); }
  PGresult* get() const { return r_; }
  // bytea in its hex text form.
  std::string bytes(int row, int col) const {
    const char* p = PQgetvalue(r_, row, col);
    size_t n = static_cast<size_t>(PQgetlength(r_, row, col));
    // Results are requested in text form, so bytea arrives as "\x" followed by two hex digits per
    // byte. For example "\x6162" has n = 6 and gives the two bytes 0x61 and 0x62.
    if (n < 2 || p[0] != '\\' || p[1] != 'x') throw StoreError("bytea: unexpected text form");
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw StoreError("bytea: bad hex digit");
    };
    // (n - 2) / 2 rounds down, so an odd trailing digit would be left out.
    std::string out((n - 2) / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char>(nibble(p[2 + 2 * i]) << 4 | nibble(p[3 + 2 * i]));
    return out;
  }

 private:
  PGresult* r_;
};

// These column lists are shared by the SELECTs and the INSERTs, and the read_ functions below pick
// values by position, so changing an order here means changing the matching reader too.
constexpr const char* kWorkspaceCols = "id, name, domain, domain_join, owner_uid, created_at, vibe";
constexpr const char* kNoteCols =
    "id, ws_id, folder_id, title, kind, ord, status, preview, has_content, is_public, created_by, created_at, "
    "updated_at";
constexpr const char* kInviteCols = "id, ws_id, email, role, invited_by, status, created_at, answered_at";

// c is the column where the row starts, so a workspace or an invite can be read from the middle of
// a wider join; notifications_for reads its invite from column 13.
WorkspaceRow read_workspace(const Rows& s, int r, int c = 0) {
  WorkspaceRow w;
  w.id = s.text(r, c);
  w.name = s.text(r, c + 1);
  w.domain = s.opt_text(r, c + 2);
  w.domain_join = s.boolean(r, c + 3);
  w.owner_uid = s.text(r, c + 4);
  w.created_at = s.integer(r, c + 5);
  w.vibe = s.opt_text(r, c + 6);
  return w;
}

// Always reads from column 0, in kNoteCols order, including RETURNING rows from
// release_folder_notes.
NoteRow read_note(const Rows& s, int r) {
  NoteRow n;
  n.id = s.text(r, 0);
  n.ws_id = s.text(r, 1);
  n.folder_id = s.opt_text(r, 2);
  n.title = s.text(r, 3);
  n.kind = s.text(r, 4);
  n.ord = s.real(r, 5);
  n.status = s.text(r, 6);
  n.preview = s.text(r, 7);
  n.has_content = s.boolean(r, 8);
  n.is_public = s.boolean(r, 9);
  n.created_by = s.text(r, 10);
  n.created_at = s.integer(r, 11);
  n.updated_at = s.integer(r, 12);
  return n;
}

InviteRow read_invite(const Rows& s, int r, int c = 0) {
  InviteRow i;
  i.id = s.text(r, c);
  i.ws_id = s.text(r, c + 1);
  i.email = s.text(r, c + 2);
  i.role = s.text(r, c + 3);
  i.invited_by = s.text(r, c + 4);
  i.status = s.text(r, c + 5);
  i.created_at = s.integer(r, c + 6);
  i.answered_at = s.integer(r, c + 7);
  return i;
}

// The words of one quoted term of an fts_query() string, split where the
// search vector splits them; a word holds only letters and digits, so it
// needs no quoting beyond the plain quotes around it.
std::vector<std::string> term_words(std::string_view term) {
  std::vector<std::string> out;
  std::string word;
  for (char c : term) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above count as word characters, so multi-byte UTF-8 letters stay whole,
    // while every other ASCII byte splits words, as search_words does on the server. "e-mail.x"
    // gives "e", "mail" and "x".
    bool word_char = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (word_char) {
      word += c;
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Only interrupt() reaches its state through the atomic flag and cancel_mu_; the other methods
// take no lock.
class PostgresStore final : public Store {
 public:
  PostgresStore(const std::string& conninfo, bool read_only) : conninfo_(conninfo), read_only_(read_only) {
    connect();
    // A reader never migrates: it refuses a database whose schema version differs from the number
    // of migrations, and it never reads the log size, since it never folds.
    if (read_only) {
      if (schema_version() != static_cast<int>(std::size(kMigrations)))
        throw StoreError("open the database for reading: the schema is not this program's");
      return;
    }
    migrate();
    // Starting log_rows_ from the real row count means a restart with a long log still folds soon.
    auto rows = run("SELECT count(*) FROM note_log");
    log_rows_ = rows.integer(0, 0);
  }
  ~PostgresStore() override {
    {
      // The cancel handle is freed under the same lock interrupt() takes, so a concurrent
      // interrupt cannot use it after it is freed.
      std::lock_guard lock(cancel_mu_);
      if (cancel_) PQfreeCancel(cancel_);
      cancel_ = nullptr;
    }
    if (conn_) PQfinish(conn_);
  }

  // Transaction control waits for the next statement and travels with it in
  // one pipeline: a group commit's job costs one round trip, not three, and a
  // transaction that runs nothing sends nothing.
  void begin() override {
    // A broken connection is replaced here, at a point where no transaction work of this job can
    // be lost with it.
    if (PQstatus(conn_) != CONNECTION_OK) reconnect();
    in_transaction_ = true;
    begin_pending_ = true;
    savepoint_pending_ = release_pending_ = savepoint_open_ = false;
  }
  void commit() override {
    // BEGIN never went out because no statement ran, so the server has nothing to commit.
    if (begin_pending_) {
      end_transaction();
      return;
    }
    // A COMMIT of a transaction that failed answers ROLLBACK without an
    // error: the caller must hear of it.
    bool failed = PQtransactionStatus(conn_) != PQTRANS_INTRANS;
    release_pending_ = false;  // COMMIT releases it
    auto r = run("COMMIT");
    end_transaction();
    if (failed || r.command() != "COMMIT") throw StoreError("commit: the transaction was rolled back");
  }
  void rollback() override {
    // With BEGIN still pending the server saw nothing of this transaction, so no ROLLBACK is sent.
    bool sent = !begin_pending_;
    end_transaction();
    // The timeout set inside the transaction is undone by the rollback, so -1 makes the next
    // check_budget() set it again.
    applied_timeout_ms_ = -1;
    // Sent through raw(), so neither the deadline nor an interrupt can stop the cleanup. The send
    // is skipped when the connection is gone or already idle.
    if (sent && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) raw("ROLLBACK");
  }
  void end_transaction() {
    // Clears every transaction flag together; commit() and rollback() both end here.
    in_transaction_ = begin_pending_ = savepoint_pending_ = release_pending_ = savepoint_open_ = false;
  }
  // SAVEPOINT waits for the job's first statement too, like BEGIN.
  void savepoint() override { savepoint_pending_ = true; }
  void release_savepoint() override {
    // A RELEASE for a savepoint already on the server goes out with the next statement, or is
    // dropped when COMMIT releases it anyway.
    if (savepoint_pending_)
      savepoint_pending_ = false;  // the job ran no statement
    else if (savepoint_open_)
      release_pending_ = true;
  }
  void rollback_to_savepoint() override {
    applied_timeout_ms_ = -1;  // a setting made inside the savepoint is undone too
    if (savepoint_pending_) {
      savepoint_pending_ = false;  // nothing of the job reached the server
      return;
    }
    release_pending_ = false;
    // ROLLBACK TO keeps the savepoint, so it is released at once; the next job opens a fresh one
    // under the same name.
    savepoint_open_ = false;
    // Sent through raw(), so it still runs after the deadline has passed or an interrupt.
    raw("ROLLBACK TO SAVEPOINT job; RELEASE SAVEPOINT job");
  }

  int schema_version() override {
    // to_regclass gives NULL for a missing table, so a fresh database reads as version 0 instead
    // of failing.
    auto exists = run("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!exists.boolean(0, 0)) return 0;
    auto r = run("SELECT version FROM schema_version");
    return r.count() ? static_cast<int>(r.integer(0, 0)) : 0;
  }

  void interrupt() override {
    // The flag is set before the cancel, so once the running statement is cancelled check_budget()
    // refuses the next one. PQcancel is libpq's call for use from another thread, and its error
    // text is dropped.
    interrupted_ = true;
    std::lock_guard lock(cancel_mu_);
    if (cancel_) {
      char err[256];
      PQcancel(cancel_, err, sizeof err);
    }
  }
  void set_deadline(std::chrono::steady_clock::time_point deadline) override { deadline_ = deadline; }

  // Profiles ---------------------------------------------------------------

  void upsert_profile(const Profile& p) override {
    run("INSERT INTO profiles(uid, email, name, photo_url, updated_at) VALUES($1,$2,$3,$4,$5) "
        "ON CONFLICT(uid) DO UPDATE SET email=excluded.email, name=excluded.name, "
        "photo_url=excluded.photo_url, updated_at=excluded.updated_at",
        Params().text(p.uid).text(p.email).text(p.name).text(p.photo_url).i64(p.updated_at));
  }
  std::optional<Profile> profile_by_uid(const std::string& uid) override {
    return one_profile(run("SELECT uid, email, name, photo_url, updated_at FROM profiles WHERE uid=$1",
                           Params().text(uid)));
  }
  std::optional<Profile> profile_by_email(const std::string& email) override {
    // Emails are not unique among profiles, so the most recently updated profile wins.
    return one_profile(run("SELECT uid, email, name, photo_url, updated_at FROM profiles WHERE email=$1 "
                           "ORDER BY updated_at DESC LIMIT 1",
                           Params().text(email)));
  }
  bool people_related(const std::string& uid, const std::string& email, const std::string& other_uid,
                      const std::string& other_email) override {
    // Related if both are active members of one workspace, if other_uid invited email, or if uid
    // is an active member of a workspace that invited other_email. The <>'' guards keep empty
    // emails from ever matching.
    auto r = run(
        "SELECT EXISTS(SELECT 1 FROM members a JOIN members b ON a.ws_id=b.ws_id "
        "  WHERE a.uid=$1 AND a.status='active' AND b.uid=$3 AND b.status='active') "
        "OR EXISTS(SELECT 1 FROM invites WHERE $2<>'' AND email=$2 AND invited_by=$3) "
        "OR EXISTS(SELECT 1 FROM invites i JOIN members m ON m.ws_id=i.ws_id "
        "  WHERE m.uid=$1 AND m.status='active' AND $4<>'' AND i.email=$4)",
        Params().text(uid).text(email).text(other_uid).text(other_email));
    return r.boolean(0, 0);
  }

  // Workspaces -------------------------------------------------------------

  void insert_workspace(const WorkspaceRow& w) override {
    run(std::string("INSERT INTO workspaces(") + kWorkspaceCols + ") VALUES($1,$2,$3,$4,$5,$6,$7)",
        Params().text(w.id).text(w.name).opt(w.domain).boolean(w.domain_join).text(w.owner_uid).i64(w.created_at)
            .opt(w.vibe));
  }
  std::optional<WorkspaceRow> workspace(const std::string& id) override {
    auto r = run(std::string("SELECT ") + kWorkspaceCols + " FROM workspaces WHERE id=$1", Params().text(id));
    if (!r.count()) return std::nullopt;
    return read_workspace(r, 0);
  }
  void update_workspace(const WorkspaceRow& w) override {
    run("UPDATE workspaces SET name=$1, domain=$2, domain_join=$3, vibe=$4 WHERE id=$5",
        Params().text(w.name).opt(w.domain).boolean(w.domain_join).opt(w.vibe).text(w.id));
  }
  void delete_workspace(const std::string& id) override {
    // The cascades remove the workspace's members, invites, folders and notes, and through the
    // notes their updates and search texts; the notes trigger clears their log rows.
    run("DELETE FROM workspaces WHERE id=$1", Params().text(id));
  }
  std::vector<WorkspaceRow> workspaces_of(const std::string& uid) override {
    return workspaces(run("SELECT w.id, w.name, w.domain, w.domain_join, w.owner_uid, w.created_at, w.vibe "
                          "FROM workspaces w JOIN members m ON m.ws_id=w.id "
                          "WHERE m.uid=$1 AND m.status='active' ORDER BY w.created_at, w.id",
                          Params().text(uid)));
  }
  std::vector<WorkspaceRow> workspaces_joinable_by_domain(const std::string& domain) override {
    return workspaces(run(std::string("SELECT ") + kWorkspaceCols +
                              " FROM workspaces WHERE domain=$1 AND domain_join ORDER BY created_at, id",
                          Params().text(domain)));
  }

  // Members ----------------------------------------------------------------

  std::optional<MemberRow> member(const std::string& ws_id, const std::string& uid) override {
    auto r = run("SELECT ws_id, uid, email, role, status, added_at FROM members WHERE ws_id=$1 AND uid=$2",
                 Params().text(ws_id).text(uid));
    if (!r.count()) return std::nullopt;
    return read_member(r, 0);
  }
  std::vector<MemberRow> active_members(const std::string& ws_id) override {
    // With the LEFT JOIN, a member without a profile gets NULL for name and photo, which text()
    // reads as empty strings.
    auto r = run(
        "SELECT m.ws_id, m.uid, m.email, m.role, m.status, m.added_at, p.name, p.photo_url "
        "FROM members m LEFT JOIN profiles p ON p.uid=m.uid WHERE m.ws_id=$1 AND m.status='active' "
        "ORDER BY m.added_at, m.uid",
        Params().text(ws_id));
    std::vector<MemberRow> out;
    for (int i = 0; i < r.count(); ++i) {
      MemberRow m = read_member(r, i);
      m.display_name = r.text(i, 6);
      m.photo_url = r.text(i, 7);
      out.push_back(std::move(m));
    }
    return out;
  }
  void upsert_member(const MemberRow& m) override {
    run("INSERT INTO members(ws_id, uid, email, role, status, added_at) VALUES($1,$2,$3,$4,$5,$6) "
        "ON CONFLICT(ws_id, uid) DO UPDATE SET email=excluded.email, role=excluded.role, "
        "status=excluded.status, added_at=excluded.added_at",
        Params().text(m.ws_id).text(m.uid).text(m.email).text(m.role).text(m.status).i64(m.added_at));
  }
  int count_active_owners(const std::string& ws_id) override {
    auto r = run("SELECT COUNT(*) FROM members WHERE ws_id=$1 AND status='active' AND role='owner'",
                 Params().text(ws_id));
    return static_cast<int>(r.integer(0, 0));
  }

  // Invitations ------------------------------------------------------------

  void insert_invite(const InviteRow& i) override {
    run(std::string("INSERT INTO invites(") + kInviteCols + ") VALUES($1,$2,$3,$4,$5,$6,$7,$8)",
        Params().text(i.id).text(i.ws_id).text(i.email).text(i.role).text(i.invited_by).text(i.status)
            .i64(i.created_at).i64(i.answered_at));
  }
  std::optional<InviteRow> invite(const std::string& id) override {
    return one_invite(run(std::string("SELECT ") + kInviteCols + " FROM invites WHERE id=$1", Params().text(id)));
  }
  std::optional<InviteRow> open_invite(const std::string& ws_id, const std::string& email) override {
    // Nothing in the schema keeps a workspace to one pending invite per email, so LIMIT 1 picks an
    // arbitrary one of them.
    return one_invite(run(std::string("SELECT ") + kInviteCols +
                              " FROM invites WHERE ws_id=$1 AND email=$2 AND status='pending' LIMIT 1",
                          Params().text(ws_id).text(email)));
  }
  std::vector<InviteRow> open_invites(const std::string& ws_id) override {
    auto r = run(std::string("SELECT ") + kInviteCols +
                     " FROM invites WHERE ws_id=$1 AND status='pending' ORDER BY created_at, id",
                 Params().text(ws_id));
    std::vector<InviteRow> out;
    for (int i = 0; i < r.count(); ++i) out.push_back(read_invite(r, i));
    return out;
  }
  void set_invite_status(const std::string& id, const std::string& status, int64_t at) override {
    run("UPDATE invites SET status=$1, answered_at=$2 WHERE id=$3", Params().text(status).i64(at).text(id));
  }

  // Notifications ----------------------------------------------------------

  void insert_notification(const NotificationRow& n) override {
    run("INSERT INTO notifications(id, recipient_uid, recipient_email, kind, read, created_at, actor_uid, "
        "actor_name, actor_email, ws_id, ws_name, subject_id) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)",
        Params().text(n.id).text(n.recipient_uid).text(n.recipient_email).text(n.kind).boolean(n.read)
            .i64(n.created_at).text(n.actor_uid).text(n.actor_name).text(n.actor_email).text(n.ws_id)
            .text(n.ws_name).text(n.subject_id));
  }
  std::vector<NotificationRow> notifications_for(const std::string& uid, const std::string& email,
                                                 int limit) override {
    // The workspace's current name replaces the stored one while the workspace exists. Columns 13
    // to 20 are the invite in kInviteCols order, and they are all NULL when subject_id names no
    // invite.
    auto r = run(
        "SELECT n.id, n.recipient_uid, n.recipient_email, n.kind, n.read, n.created_at, n.actor_uid, "
        "n.actor_name, n.actor_email, n.ws_id, COALESCE(w.name, n.ws_name), n.subject_id, w.id IS NOT NULL, "
        "i.id, i.ws_id, i.email, i.role, i.invited_by, i.status, i.created_at, i.answered_at "
        "FROM notifications n LEFT JOIN workspaces w ON w.id=n.ws_id LEFT JOIN invites i ON i.id=n.subject_id "
        "WHERE n.recipient_uid=$1 OR ($2<>'' AND n.recipient_email=$2) "
        "ORDER BY n.created_at DESC, n.id DESC LIMIT $3",
        Params().text(uid).text(email).i64(limit));
    std::vector<NotificationRow> out;
    for (int i = 0; i < r.count(); ++i) {
      NotificationRow n;
      n.id = r.text(i, 0);
      n.recipient_uid = r.text(i, 1);
      n.recipient_email = r.text(i, 2);
      n.kind = r.text(i, 3);
      n.read = r.boolean(i, 4);
      n.created_at = r.integer(i, 5);
      n.actor_uid = r.text(i, 6);
      n.actor_name = r.text(i, 7);
      n.actor_email = r.text(i, 8);
      n.ws_id = r.text(i, 9);
      n.ws_name = r.text(i, 10);
      n.subject_id = r.text(i, 11);
      n.ws_exists = r.boolean(i, 12);
      if (!r.is_null(i, 13)) n.invite = read_invite(r, i, 13);
      out.push_back(std::move(n));
    }
    return out;
  }
  void mark_notifications_read(const std::string& uid, const std::string& email,
                               const std::vector<std::string>& ids) override {
    // With no ids every unread notification of this person is marked read. Otherwise one statement
    // runs per id, each also bound to this recipient, so the ids of other people's notifications
    // change nothing.
    if (ids.empty()) {
      run("UPDATE notifications SET read=true WHERE NOT read AND (recipient_uid=$1 OR ($2<>'' AND recipient_email=$2))",
          Params().text(uid).text(email));
      return;
    }
    for (auto& id : ids)
      run("UPDATE notifications SET read=true WHERE id=$3 AND (recipient_uid=$1 OR ($2<>'' AND recipient_email=$2))",
          Params().text(uid).text(email).text(id));
  }

  // Directory --------------------------------------------------------------

  std::vector<NoteRow> notes(const std::string& ws_id) override {
    return note_rows(run(std::string("SELECT ") + kNoteCols + " FROM notes WHERE ws_id=$1 ORDER BY updated_at DESC, id",
                         Params().text(ws_id)));
  }
  std::vector<FolderRow> folders(const std::string& ws_id) override {
    auto r = run("SELECT id, ws_id, name, ord FROM folders WHERE ws_id=$1 ORDER BY ord, id", Params().text(ws_id));
    std::vector<FolderRow> out;
    for (int i = 0; i < r.count(); ++i) out.push_back(FolderRow{r.text(i, 0), r.text(i, 1), r.text(i, 2), r.real(i, 3)});
    return out;
  }
  std::optional<NoteRow> note(const std::string& id) override {
    auto r = run(std::string("SELECT ") + kNoteCols + " FROM notes WHERE id=$1", Params().text(id));
    if (!r.count()) return std::nullopt;
    return read_note(r, 0);
  }
  void insert_note(const NoteRow& n) override {
    run(std::string("INSERT INTO notes(") + kNoteCols + ") VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13)",
        Params().text(n.id).text(n.ws_id).opt(n.folder_id).text(n.title).text(n.kind).real(n.ord).text(n.status)
            .text(n.preview).boolean(n.has_content).boolean(n.is_public).text(n.created_by).i64(n.created_at)
            .i64(n.updated_at));
  }
  bool claim_note_summary(const std::string& note_id) override {
    // A transaction-level advisory lock keyed on kSummaryLockClass and the note id's hashtext. The
    // try form answers false at once when another transaction holds it, and the lock ends with the
    // transaction.
    auto r = run("SELECT pg_try_advisory_xact_lock($1::int4, hashtext($2::text))",
                 Params().i64(kSummaryLockClass).text(note_id));
    return r.boolean(0, 0);
  }
  void update_note(const NoteRow& n) override {
    // ws_id, kind, ord and the creation fields are never changed here.
    run("UPDATE notes SET folder_id=$1, title=$2, status=$3, preview=$4, has_content=$5, is_public=$6, "
        "updated_at=$7 WHERE id=$8",
        Params().opt(n.folder_id).text(n.title).text(n.status).text(n.preview).boolean(n.has_content)
            .boolean(n.is_public).i64(n.updated_at).text(n.id));
  }
  void delete_note(const std::string& id) override { run("DELETE FROM notes WHERE id=$1", Params().text(id)); }
  std::optional<FolderRow> folder(const std::string& id) override {
    auto r = run("SELECT id, ws_id, name, ord FROM folders WHERE id=$1", Params().text(id));
    if (!r.count()) return std::nullopt;
    return FolderRow{r.text(0, 0), r.text(0, 1), r.text(0, 2), r.real(0, 3)};
  }
  void insert_folder(const FolderRow& f) override {
    run("INSERT INTO folders(id, ws_id, name, ord) VALUES($1,$2,$3,$4)",
        Params().text(f.id).text(f.ws_id).text(f.name).real(f.ord));
  }
  void update_folder(const FolderRow& f) override {
    run("UPDATE folders SET name=$1, ord=$2 WHERE id=$3", Params().text(f.name).real(f.ord).text(f.id));
  }
  void delete_folder(const std::string& id) override { run("DELETE FROM folders WHERE id=$1", Params().text(id)); }
  std::vector<NoteRow> release_folder_notes(const std::string& folder_id) override {
    // The rows as they are after the update, in one statement.
    return note_rows(run(std::string("UPDATE notes SET folder_id=NULL WHERE folder_id=$1 RETURNING ") + kNoteCols,
                         Params().text(folder_id)));
  }

  // Operation ids ----------------------------------------------------------

  std::optional<OpRecord> op_record(const std::string& ws_id, const std::string& op_id) override {
    // nullopt means this operation id was never recorded for the workspace.
    auto r = run("SELECT applied FROM ws_ops WHERE ws_id=$1 AND op_id=$2", Params().text(ws_id).text(op_id));
    if (!r.count()) return std::nullopt;
    return OpRecord{r.boolean(0, 0)};
  }
  void record_op(const std::string& ws_id, const std::string& op_id, const OpRecord& rec, int64_t at) override {
    // Recording the same op id again overwrites its outcome and time.
    run("INSERT INTO ws_ops(ws_id, op_id, applied, at) VALUES($1,$2,$3,$4) "
        "ON CONFLICT(ws_id, op_id) DO UPDATE SET applied=excluded.applied, at=excluded.at",
        Params().text(ws_id).text(op_id).boolean(rec.applied).i64(at));
  }
  void prune_op_records(int64_t before) override { run("DELETE FROM ws_ops WHERE at<$1", Params().i64(before)); }

  // Note documents ----------------------------------------------------------

  void append_note_update(const std::string& note_id, const std::string& update, int64_t at) override {
    // Writes past the log straight into note_updates; compaction relies on this for its merged
    // row.
    run("INSERT INTO note_updates(note_id, data, at) VALUES($1,$2,$3)", Params().text(note_id).bytes(update).i64(at));
  }
  bool store_note_changes(const std::string& note_id, std::span<const std::string_view> updates,
                          int64_t at) override {
    // One statement: the note's row stays locked to the end of the
    // transaction, so a delete of the note cannot slip in between and leave
    // log rows behind; the rows go in in the order given.
    auto r = run("WITH n AS (SELECT id FROM notes WHERE id=$1 FOR KEY SHARE), "
                 "ins AS (INSERT INTO note_log(note_id, data, at) SELECT n.id, u.data, $3 FROM n, "
                 "unnest($2::bytea[]) WITH ORDINALITY AS u(data, ord) ORDER BY u.ord) "
                 "SELECT count(*) FROM n",
                 Params().text(note_id).bytea_array(updates).i64(at));
    // An empty n means the note does not exist: the cross join then inserted no rows, and the
    // caller learns of it from false.
    if (!r.integer(0, 0)) return false;
    // An estimate is enough: it only decides when to fold.
    log_rows_ += static_cast<int64_t>(updates.size());
    // The fold runs inside the caller's transaction once the estimate reaches kFoldRows (4096).
    if (log_rows_ >= kFoldRows) fold_note_log();
    return true;
  }
  std::vector<std::string> note_updates(const std::string& note_id) override {
    std::vector<std::string> out;
    // Folded rows are older than any row still in the log; one statement
    // sees both as of one moment.
    auto r = run("SELECT data FROM (SELECT 0 AS part, id, data FROM note_updates WHERE note_id=$1 "
                 "UNION ALL SELECT 1, id, data FROM note_log WHERE note_id=$1) u ORDER BY part, id",
                 Params().text(note_id));
    out.reserve(static_cast<size_t>(r.count()));
    // Each row's data is decoded from bytea's hex text form.
    for (int i = 0; i < r.count(); ++i) out.push_back(r.bytes(i, 0));
    return out;
  }
  std::vector<std::pair<int64_t, std::string>> note_update_rows(const std::string& note_id) override {
    // Folding first makes every row of the note a note_updates row, whose id can later be passed
    // to compact_note_updates as last_id.
    fold_note_log();
    auto r = run("SELECT id, data FROM note_updates WHERE note_id=$1 ORDER BY id", Params().text(note_id));
    std::vector<std::pair<int64_t, std::string>> out;
    for (int i = 0; i < r.count(); ++i) out.emplace_back(r.integer(i, 0), r.bytes(i, 1));
    return out;
  }
  std::optional<int64_t> last_note_change(const std::string& note_id) override {
    // Log rows are newer than every folded row, so the log's newest row wins when there is one.
    auto r = run("SELECT COALESCE((SELECT at FROM note_log WHERE note_id=$1 ORDER BY id DESC LIMIT 1), "
                 "(SELECT at FROM note_updates WHERE note_id=$1 ORDER BY id DESC LIMIT 1))",
                 Params().text(note_id));
    if (r.is_null(0, 0)) return std::nullopt;
    return r.integer(0, 0);
  }
  int64_t compact_note_updates(const std::string& note_id, int64_t last_id, const std::string& merged) override {
    // Row ids are note_updates' own: whatever the log holds moves there first.
    fold_note_log();
    // The merged row stands for changes made up to its newest row: storing it
    // must not look like a new change.
    auto deleted = run("WITH gone AS (DELETE FROM note_updates WHERE note_id=$1 AND id<=$2 RETURNING id, at) "
                       "SELECT at FROM gone ORDER BY id DESC LIMIT 1",
                       Params().text(note_id).i64(last_id));
    // at comes from the newest row deleted; if none was deleted, the current time is used.
    int64_t at = deleted.count() ? deleted.integer(0, 0) : now_ms();
    // An empty merged string only deletes. Otherwise the merged row gets a new id above every
    // remaining row, keeping its place after anything folded meanwhile. For example, last_id 40
    // deletes rows up to 40, and the merged row takes row 40's time.
    if (!merged.empty()) append_note_update(note_id, merged, at);
    auto r = run("SELECT COALESCE(SUM(length(data)), 0) FROM note_updates WHERE note_id=$1", Params().text(note_id));
    // Returns the bytes of update data the note still holds.
    return r.integer(0, 0);
  }

  bool writes_anywhere(const std::string& uid) override {
    auto r = run("SELECT EXISTS(SELECT 1 FROM members WHERE uid=$1 AND status='active' AND role IN ('owner','editor'))",
                 Params().text(uid));
    return r.boolean(0, 0);
  }

  void set_note_search_text(const std::string& note_id, const std::string& text) override {
    // An unchanged body matches no row, so nothing is written and the generated tsvector is not
    // computed again.
    run("UPDATE note_texts SET body=$1 WHERE note_id=$2 AND body IS DISTINCT FROM $1",
        Params().text(text).text(note_id));
  }
  std::vector<SearchHit> search_notes(const std::string& uid, const std::string& match, int limit) override {
    std::string query = tsquery_text(match);
    // No term had any words; returning early avoids passing an empty tsquery to the server.
    if (query.empty()) return {};
    // Titles weigh four times what bodies do. The snippet comes from the
    // title when it matches, else from the body, with "…" where it was cut.
    auto r = run(
        "WITH q AS (SELECT to_tsquery('scribbix_search', $2) AS q), "
        "hits AS (SELECT t.note_id, t.title, t.body, ts_rank('{0.25, 0, 0, 1}', t.words, q.q) AS rank, "
        "  to_tsvector('scribbix_search', search_words(t.title)) @@ q.q AS in_title "
        "  FROM q, note_texts t "
        "  JOIN notes n ON n.id=t.note_id AND n.status='active' "
        "  JOIN members m ON m.ws_id=n.ws_id AND m.uid=$1 AND m.status='active' "
        "  WHERE t.words @@ q.q ORDER BY rank DESC, t.note_id LIMIT $3), "
        "cut AS (SELECT note_id, rank, src, ts_headline('scribbix_search', src, q.q, "
        "  'StartSel=\"\", StopSel=\"\", MaxWords=12, MinWords=4, ShortWord=0, MaxFragments=1, "
        "FragmentDelimiter=\" … \"') AS h "
        "  FROM q, (SELECT note_id, rank, CASE WHEN in_title THEN title ELSE body END AS src FROM hits) s) "
        "SELECT note_id, CASE WHEN position(h IN src) > 1 THEN '…' ELSE '' END || h || "
        "  CASE WHEN position(h IN src) > 0 AND position(h IN src) + length(h) <= length(src) THEN '…' ELSE '' END, "
        "  rank FROM cut ORDER BY rank DESC, note_id",
        Params().text(uid).text(query).i64(limit));
    std::vector<SearchHit> out;
    for (int i = 0; i < r.count(); ++i) out.push_back(SearchHit{r.text(i, 0), r.text(i, 1), r.real(i, 2)});
    return out;
  }

 private:
  // The size the log row estimate must reach before store_note_changes folds it.
  static constexpr int64_t kFoldRows = 4096;

  // The tsquery for an fts_query() string: every quoted term a phrase of its
  // words (the last one a prefix when the term is), all terms required. A
  // term without words drops out, as it does in the SQLite store.
  static std::string tsquery_text(const std::string& match) {
    std::string out;
    size_t i = 0;
    // Only text between pairs of quotes counts; an unmatched last quote ends the scan. "foo bar"
    // "baz"* gives ('foo' <-> 'bar') & ('baz':*).
    while ((i = match.find('"', i)) != std::string::npos) {
      size_t end = match.find('"', i + 1);
      if (end == std::string::npos) break;
      bool prefix = end + 1 < match.size() && match[end + 1] == '*';
      auto words = term_words(std::string_view(match).substr(i + 1, end - i - 1));
      i = end + 1;
      if (words.empty()) continue;
      if (!out.empty()) out += " & ";
      out += '(';
      for (size_t w = 0; w < words.size(); ++w) {
        if (w) out += " <-> ";
        out += '\'' + words[w] + '\'';
      }
      // :* follows the term's last word, so in a phrase only the final word matches as a prefix.
      if (prefix) out += ":*";
      out += ')';
    }
    return out;
  }

  // Moves the log into note_updates in arrival order. One statement deletes
  // exactly the rows it copies: rows other connections commit meanwhile stay
  // for the next fold. Rows of notes deleted meanwhile go with the rest.
  void fold_note_log() {
    // Folds of all nodes take turns, and a turn lasts to the end of the
    // transaction: a compaction that read a note's rows cannot have a row
    // with a lower id committed behind its back.
    run("SELECT pg_advisory_xact_lock(7468151)");
    // The DELETE and the INSERT share one snapshot, so only the rows it sees are both removed and
    // copied. ORDER BY m.id gives the new note_updates ids the log's order, and the EXISTS test
    // drops rows of deleted notes rather than letting the foreign key fail.
    run("WITH moved AS (DELETE FROM note_log RETURNING id, note_id, data, at) "
        "INSERT INTO note_updates(note_id, data, at) SELECT m.note_id, m.data, m.at FROM moved m "
        "WHERE EXISTS (SELECT 1 FROM notes n WHERE n.id=m.note_id) ORDER BY m.id");
    // Reset even though other connections may have added rows since; the value is only an
    // estimate.
    log_rows_ = 0;
  }

  void connect() {
    conn_ = PQconnectdb(conninfo_.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      // The failed connection is freed either way, so conn_ is never left holding one that is not
      // OK.
      if (conn_) PQfinish(conn_);
      conn_ = nullptr;
      // The message names the server, never the password.
      throw StoreError("connect to PostgreSQL: " + trim(msg));
    }
    // Prepared statement names belong to the old session, and the server's timeout there is
    // unknown, so both are reset.
    prepared_.clear();
    applied_timeout_ms_ = -1;
    {
      std::lock_guard lock(cancel_mu_);
      if (cancel_) PQfreeCancel(cancel_);
      // Replaced under the lock, since interrupt() may read cancel_ from another thread.
      cancel_ = PQgetCancel(conn_);
    }
    raw("SET client_min_messages = warning");
    raw("SET TIME ZONE 'UTC'");
    // With this setting every transaction of a reader is read-only, so the server refuses any
    // write.
    if (read_only_) raw("SET default_transaction_read_only = on");
  }

  // After the server went away: a fresh connection; statements are prepared
  // again on first use.
  void reconnect() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    connect();
  }

  static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  // A statement with no values, sent as it is (transaction control on the
  // way out of a failure: never refused for the deadline).
  void raw(const char* sql) {
    // PQexec without parameters may run several statements separated by semicolons, which the
    // migrations and the savepoint rollback need. raw() skips check_budget() and sends none of the
    // pending transaction control.
    PGresult* r = PQexec(conn_, sql);
    Rows rows(r);
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw StoreError(std::string(sql) + ": " + error_of(r));
  }

  static std::string error_of(PGresult* r) {
    const char* m = r ? PQresultErrorMessage(r) : "no result";
    // A null result, as PQexec can return when memory runs out, becomes the text "no result".
    return trim(m ? m : "");
  }

  void check_budget() {
    if (interrupted_) throw StoreInterrupted("interrupted");
    if (deadline_ == std::chrono::steady_clock::time_point::max()) {
      // Without a deadline the timeout is set to 0, which PostgreSQL takes as no limit, and only
      // when something else was set.
      if (applied_timeout_ms_ != 0) set_timeout(0);
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) throw StoreInterrupted("time budget spent");
    // Only when what is set would let a statement run clearly past the
    // deadline: a reader sets about the same budget for every job.
    if (applied_timeout_ms_ <= 0 || applied_timeout_ms_ > left + 50) set_timeout(left);
  }
  void set_timeout(int64_t ms) {
    // set_config with is_local false lasts for the session, but a rollback of the transaction that
    // made it undoes it, hence the -1 resets. run_prepared avoids recursing into check_budget(),
    // and any pending BEGIN goes out with this statement.
    run_prepared("SELECT set_config('statement_timeout', $1, false)", Params().text(std::to_string(ms)));
    applied_timeout_ms_ = ms;
  }

  Rows run(const std::string& sql, const Params& params = Params()) {
    // Every ordinary statement passes the interrupt and deadline check first.
    check_budget();
    return run_prepared(sql, params);
  }

  Rows run_prepared(const std::string& sql, const Params& params) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // Inside a transaction its earlier work is gone with the connection:
      // going on in a fresh one would commit only the rest.
      if (in_transaction_ && !begin_pending_) throw StoreError("the connection to PostgreSQL was lost");
      reconnect();
    }
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      // Names run s1, s2 and so on per connection, which stays unique because the map is cleared
      // at each reconnect.
      std::string name = "s" + std::to_string(prepared_.size() + 1);
      // With no parameter types given, the server infers them from the SQL, which is why some
      // statements cast, as in $2::bytea[].
      PGresult* pr = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
      Rows prep(pr);
      if (PQresultStatus(pr) != PGRES_COMMAND_OK) throw StoreError("prepare: " + error_of(pr) + " in " + sql.substr(0, 80));
      it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    params.fill(values, lengths);
    std::vector<const char*> control;
    // The order matters: the previous job's savepoint is released before the next one opens under
    // the same name.
    if (begin_pending_) control.push_back("BEGIN");
    if (release_pending_) control.push_back("RELEASE SAVEPOINT job");
    if (savepoint_pending_) control.push_back("SAVEPOINT job");
    // The flags are cleared before anything is sent, so a failure below never sends them a second
    // time.
    begin_pending_ = release_pending_ = false;
    if (savepoint_pending_) savepoint_open_ = true;
    savepoint_pending_ = false;
    // With nothing pending the statement takes an ordinary round trip.
    if (control.empty()) {
      Rows r(PQexecPrepared(conn_, it->second.c_str(), params.size(), values.data(), lengths.data(),
                            params.formats(), 0));
      check(r, sql);
      return r;
    }
    if (!PQenterPipelineMode(conn_)) throw StoreError("pipeline: " + trim(PQerrorMessage(conn_)));
    bool sent = true;
    // The && stops sending at the first query libpq refuses to queue.
    for (const char* c : control) sent = sent && PQsendQueryParams(conn_, c, 0, nullptr, nullptr, nullptr, nullptr, 0);
    sent = sent && PQsendQueryPrepared(conn_, it->second.c_str(), params.size(), values.data(), lengths.data(),
                                       params.formats(), 0);
    sent = sent && PQpipelineSync(conn_);
    // Every result up to the sync, in order (each query's is followed by a
    // null); a broken connection ends the wait early.
    std::vector<Rows> got;
    bool synced = false;
    while (sent) {
      PGresult* r = PQgetResult(conn_);
      if (!r) {
        // A null result only separates one query's results from the next; it ends the wait only
        // when the connection is broken.
        if (PQstatus(conn_) != CONNECTION_OK) break;
        continue;
      }
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        synced = true;
        break;
      }
      got.emplace_back(r);
    }
    // Read before the connection may be freed below.
    std::string lost = trim(PQerrorMessage(conn_));
    if (!synced || !PQexitPipelineMode(conn_)) {
      // What libpq holds of this pipeline cannot be trusted: a fresh
      // connection next time (the transaction is lost with this one).
      PQfinish(conn_);
      conn_ = nullptr;
      throw StoreError("pipeline to PostgreSQL broke: " + lost);
    }
    // Each query must have given exactly one result: the control statements first, the statement
    // itself last.
    if (got.size() != control.size() + 1) throw StoreError("pipeline: unexpected results in " + sql.substr(0, 80));
    for (size_t i = 0; i < control.size(); ++i) check(got[i], control[i]);
    check(got.back(), sql);
    return std::move(got.back());
  }

  // Throws for a failed statement; a query skipped after an earlier failure
  // in the same pipeline counts as failed too.
  static void check(const Rows& r, const std::string& sql) {
    auto st = PQresultStatus(r.get());
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    std::string msg = st == PGRES_PIPELINE_ABORTED ? "skipped after an earlier failure" : error_of(r.get());
    // 57014: cancelled, by interrupt() or by the statement timeout.
    if (state && std::strcmp(state, "57014") == 0) throw StoreInterrupted(msg);
    throw StoreError(msg + " in " + sql.substr(0, 80));
  }

  void migrate() {
    constexpr int target = static_cast<int>(std::size(kMigrations));
    begin();
    try {
      // Held to the commit: another process starting now waits, then finds
      // the schema current.
      run("SELECT pg_advisory_xact_lock($1)", Params().i64(kMigrationLock));
      // Sent through raw() after the lock statement, which has already carried the pending BEGIN,
      // so the table belongs to the same transaction.
      raw("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
      auto r = run("SELECT version FROM schema_version");
      int version = r.count() ? static_cast<int>(r.integer(0, 0)) : 0;
      // The first run inserts the single row that the later UPDATEs change.
      if (!r.count()) run("INSERT INTO schema_version(version) VALUES(0)");
      if (version > target)
        throw StoreError("database schema " + std::to_string(version) + " is newer than this program (" +
                         std::to_string(target) + ")");
      for (; version < target; ++version) {
        // Migrations contain several statements each, so they go through raw(). Version and schema
        // change commit together, so a failure leaves the old version and none of the new schema.
        raw(kMigrations[version]);
        run("UPDATE schema_version SET version=$1", Params().i64(version + 1));
      }
      commit();
    } catch (...) {
      rollback();
      throw;
    }
  }

  MemberRow read_member(const Rows& r, int i) {
    MemberRow m;
    m.ws_id = r.text(i, 0);
    m.uid = r.text(i, 1);
    m.email = r.text(i, 2);
    m.role = r.text(i, 3);
    m.status = r.text(i, 4);
    m.added_at = r.integer(i, 5);
    return m;
  }
  std::optional<Profile> one_profile(const Rows& r) {
    if (!r.count()) return std::nullopt;
    // The fields are given positionally, in the SELECT column order of profile_by_uid and
    // profile_by_email.
    return Profile{r.text(0, 0), r.text(0, 1), r.text(0, 2), r.text(0, 3), r.integer(0, 4)};
  }
  std::optional<InviteRow> one_invite(const Rows& r) {
    if (!r.count()) return std::nullopt;
    return read_invite(r, 0);
  }
  std::vector<WorkspaceRow> workspaces(const Rows& r) {
    std::vector<WorkspaceRow> out;
    for (int i = 0; i < r.count(); ++i) out.push_back(read_workspace(r, i));
    return out;
  }
  std::vector<NoteRow> note_rows(const Rows& r) {
    std::vector<NoteRow> out;
    for (int i = 0; i < r.count(); ++i) out.push_back(read_note(r, i));
    return out;
  }

  std::string conninfo_;
  bool read_only_;
  PGconn* conn_ = nullptr;
  // True from begin() until commit() or rollback(); run_prepared() uses it to refuse going on
  // after the connection is lost mid-transaction.
  bool in_transaction_ = false;
  // Transaction control not yet sent (see begin()), and whether the job's
  // savepoint stands on the server.
  bool begin_pending_ = false;
  bool savepoint_pending_ = false;
  bool release_pending_ = false;
  bool savepoint_open_ = false;
  // Maps SQL text to its prepared statement name on the current connection.
  std::unordered_map<std::string, std::string> prepared_;
  // Estimated count of rows in note_log, counting only what this store added since its last fold
  // or start.
  int64_t log_rows_ = 0;
  // -1 means unknown, 0 means no limit, and any other value is the statement_timeout in
  // milliseconds last set.
  int64_t applied_timeout_ms_ = -1;
  // The maximum time point stands for no deadline.
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  // Written by interrupt() and read by check_budget(), possibly on different threads.
  std::atomic<bool> interrupted_{false};
  std::mutex cancel_mu_;
  PGcancel* cancel_ = nullptr;
};

}  // namespace

bool is_postgres_url(const std::string& text) {
  // rfind from position 0 is a starts-with test; only URL-form conninfo strings match, not
  // key=value ones.
  return text.rfind("postgres://", 0) == 0 || text.rfind("postgresql://", 0) == 0;
}

std::unique_ptr<Store> open_postgres_store(const std::string& conninfo) {
  // A writer migrates the schema before it is returned.
  return std::make_unique<PostgresStore>(conninfo, false);
}
std::unique_ptr<Store> open_postgres_reader(const std::string& conninfo) {
  // A reader only checks the schema version and keeps every transaction read-only.
  return std::make_unique<PostgresStore>(conninfo, true);
}

}  // namespace scribbix::service
