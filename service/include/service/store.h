// The storage interface. One implementation per database; the rules above it
// never see SQL. Every method runs on the storage thread, inside the
// transaction that thread opened (see storage_thread.h). Failures of the
// database itself throw StoreError; "not found" is an empty optional.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/records.h"

namespace scribbix::service {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A statement stopped by interrupt() or by the time budget running out.
class StoreInterrupted : public StoreError {
 public:
  using StoreError::StoreError;
};

// What was recorded for a workspace operation id, so that a re-sent
// operation is answered the same way and never applied twice.
struct OpRecord {
  bool applied = false;
};

class Store {
 public:
  virtual ~Store() = default;

  // Transactions: the storage thread wraps a batch in begin/commit and each
  // job of the batch in a savepoint, so one failing job undoes only itself.
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  virtual void savepoint() = 0;
  virtual void release_savepoint() = 0;
  virtual void rollback_to_savepoint() = 0;

  virtual int schema_version() = 0;

  // Makes the statement running now (on another thread), and every later
  // one, fail with StoreInterrupted; safe to call from any thread. For
  // stopping in bounded time.
  virtual void interrupt() {}
  // Statements started or running after `deadline` fail with
  // StoreInterrupted; time_point::max() lifts the budget.
  virtual void set_deadline(std::chrono::steady_clock::time_point) {}

  // Profiles.
  virtual void upsert_profile(const Profile& profile) = 0;
  virtual std::optional<Profile> profile_by_uid(const std::string& uid) = 0;
  virtual std::optional<Profile> profile_by_email(const std::string& email) = 0;
  // Whether `other` is someone the caller may see: shares an active
  // workspace, or an invitation links the two.
  virtual bool people_related(const std::string& uid, const std::string& email, const std::string& other_uid,
                              const std::string& other_email) = 0;

  // Workspaces.
  virtual void insert_workspace(const WorkspaceRow& ws) = 0;
  virtual std::optional<WorkspaceRow> workspace(const std::string& id) = 0;
  virtual void update_workspace(const WorkspaceRow& ws) = 0;  // name, domain, domain_join, vibe
  // Removes the workspace with its members, invitations, folders, notes and
  // everything that hangs off its notes.
  virtual void delete_workspace(const std::string& id) = 0;
  virtual std::vector<WorkspaceRow> workspaces_of(const std::string& uid) = 0;  // active memberships
  virtual std::vector<WorkspaceRow> workspaces_joinable_by_domain(const std::string& domain) = 0;

  // Members.
  virtual std::optional<MemberRow> member(const std::string& ws_id, const std::string& uid) = 0;
  virtual std::vector<MemberRow> active_members(const std::string& ws_id) = 0;  // with profile names
  virtual void upsert_member(const MemberRow& member) = 0;
  virtual int count_active_owners(const std::string& ws_id) = 0;

  // Invitations.
  virtual void insert_invite(const InviteRow& invite) = 0;
  virtual std::optional<InviteRow> invite(const std::string& id) = 0;
  virtual std::optional<InviteRow> open_invite(const std::string& ws_id, const std::string& email) = 0;
  virtual std::vector<InviteRow> open_invites(const std::string& ws_id) = 0;
  virtual void set_invite_status(const std::string& id, const std::string& status, int64_t at) = 0;

  // Notifications, addressed to a uid or to an e-mail address.
  virtual void insert_notification(const NotificationRow& n) = 0;
  virtual std::vector<NotificationRow> notifications_for(const std::string& uid, const std::string& email,
                                                         int limit) = 0;
  // An empty id list marks everything of the recipient read.
  virtual void mark_notifications_read(const std::string& uid, const std::string& email,
                                       const std::vector<std::string>& ids) = 0;

  // Directory.
  virtual std::vector<NoteRow> notes(const std::string& ws_id) = 0;
  virtual std::vector<FolderRow> folders(const std::string& ws_id) = 0;
  virtual std::optional<NoteRow> note(const std::string& id) = 0;
  virtual void insert_note(const NoteRow& note) = 0;
  virtual void update_note(const NoteRow& note) = 0;  // folder, title, status, preview, flags, updated_at
  virtual void delete_note(const std::string& id) = 0;
  virtual std::optional<FolderRow> folder(const std::string& id) = 0;
  virtual void insert_folder(const FolderRow& folder) = 0;
  virtual void update_folder(const FolderRow& folder) = 0;
  virtual void delete_folder(const std::string& id) = 0;
  // Detaches the folder's notes; gives them as they are afterwards.
  virtual std::vector<NoteRow> release_folder_notes(const std::string& folder_id) = 0;

  // Workspace operation ids already answered.
  virtual std::optional<OpRecord> op_record(const std::string& ws_id, const std::string& op_id) = 0;
  virtual void record_op(const std::string& ws_id, const std::string& op_id, const OpRecord& record,
                         int64_t at) = 0;
  virtual void prune_op_records(int64_t before) = 0;

  // Note documents: the updates of a note in the order they were stored
  // (applying them in any order gives the same document).
  virtual void append_note_update(const std::string& note_id, const std::string& update, int64_t at) = 0;
  // Clients' changes, appended to the log in order. False (nothing stored)
  // when the note is gone. The note's updatedAt follows the log lazily (see
  // last_note_change), so a busy note does not rewrite its row per change.
  virtual bool store_note_changes(const std::string& note_id, std::span<const std::string_view> updates,
                                  int64_t at) = 0;
  // When the newest row of the note's log was stored; nothing for an empty log.
  virtual std::optional<int64_t> last_note_change(const std::string& note_id) = 0;
  virtual std::vector<std::string> note_updates(const std::string& note_id) = 0;
  // The log with row ids, for compaction.
  virtual std::vector<std::pair<int64_t, std::string>> note_update_rows(const std::string& note_id) = 0;
  // Replaces the rows up to `last_id` by one update holding them all, stored
  // at the time of the newest row it replaces; rows stored meanwhile stay.
  // Gives the bytes the note's log holds afterwards.
  virtual int64_t compact_note_updates(const std::string& note_id, int64_t last_id, const std::string& merged) = 0;

  // Whether the person may write in at least one workspace (owner or editor).
  virtual bool writes_anywhere(const std::string& uid) = 0;

  // Claims, until the transaction ends, the writing of the note's summary
  // (its row's preview and its search text); false when another node's open
  // transaction holds it. Nodes sharing a note summarise it at the same moments,
  // and two transactions writing many notes' rows in different orders would
  // otherwise deadlock. Without other nodes there is nothing to claim.
  virtual bool claim_note_summary(const std::string& note_id) {
    (void)note_id;
    return true;
  }

  // Full-text search over titles and note texts.
  virtual void set_note_search_text(const std::string& note_id, const std::string& text) = 0;
  struct SearchHit {
    std::string note_id;
    std::string snippet;
    double score = 0;  // higher is better
  };
  // `match` is an FTS5 query built by fts_query(); only active notes of the
  // caller's active workspaces.
  virtual std::vector<SearchHit> search_notes(const std::string& uid, const std::string& match, int limit) = 0;
};

// The FTS5 query for what a person typed: every word a quoted term, so no
// input can form operators; empty when there is no word. Its cost is
// bounded: the first kMaxSearchTerms distinct words count, and only words of
// kMinPrefixChars characters or more match as prefixes (a one-letter prefix
// matches most of the index).
std::string fts_query(const std::string& typed);
inline constexpr size_t kMaxSearchTerms = 8;
inline constexpr size_t kMinPrefixChars = 2;

// Opens (creating and migrating as needed) the SQLite store at `path`;
// ":memory:" gives a private in-memory database.
std::unique_ptr<Store> open_sqlite_store(const std::string& path);
// A second, read-only connection to a store that open_sqlite_store made (WAL
// lets it read beside the writer); its writes fail.
std::unique_ptr<Store> open_sqlite_reader(const std::string& path);

// Whether `text` names a PostgreSQL database: a postgres:// or postgresql:// URL.
bool is_postgres_url(const std::string& text);
// Connects to the PostgreSQL database `conninfo` names (a URL or libpq's
// key=value form; libpq's environment and password file supply what it
// leaves out), creating and migrating the schema as needed.
std::unique_ptr<Store> open_postgres_store(const std::string& conninfo);
// A connection whose transactions are read-only, to a database that
// open_postgres_store has migrated.
std::unique_ptr<Store> open_postgres_reader(const std::string& conninfo);

}  // namespace scribbix::service
