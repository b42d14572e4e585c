/*
 * Serves every HTTP request and socket upgrade for one node. Health and metrics are answered
 * inline, and the static site is read on the worker pool. Each /v1 call is authenticated from its
 * bearer token and then run as rules on the storage thread, or on a dedicated reader thread for
 * search and public reads. Media goes to a folder or database store through the worker pool. Every
 * answer goes back through the responder built by `finisher`, which adds CORS, common headers,
 * metrics and the access log. The constructor wires the two socket hubs to feed each other's
 * events and makes stored notes invalidate the public-state cache.
 */
#include "service/app.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <spdlog/spdlog.h>

#include "service/directory_rules.h"
#include "service/ids.h"
#include "service/publish_rules.h"
#include "service/relay.h"
#include "service/workspace_rules.h"

namespace scribbix::service {

namespace {

// Every API answer is JSON marked no-store, so no cache along the way keeps a per-user answer.
HttpResponse json_response(int status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.body = json_text(body);
  r.set("content-type", "application/json");
  r.set("cache-control", "no-store");
  return r;
}

// Upper bound passed to store.search_notes for one query's hits.
constexpr int kMaxSearchHits = 50;
// Files at least this large are counted in the in-flight budget while sent.
constexpr size_t kCountedFileBytes = 64 * 1024;

// Errors always have the shape {"error": code}, with the status carried separately.
HttpResponse error_response(int status, const std::string& code) { return json_response(status, Json{{"error", code}}); }

// Splits a path that starts with '/' by skipping its first character. Inner empty segments are
// kept and one trailing empty segment is dropped. "/v1/workspaces/" gives ["v1","workspaces"],
// "/a//b" gives ["a","","b"] and "/" gives nothing.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  // `<=` lets a path that ends in '/' produce a final empty part, which the check below removes.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// The scheme is matched without regard to case, and the token is the trimmed rest of the header. A
// missing header or a bare "Bearer " gives an empty token, which is still handed to the
// authenticator and refused there.
std::string bearer_token(const HttpRequest& req) {
  std::string h = req.header("authorization");
  if (h.size() > 7 && lower_ascii(h.substr(0, 7)) == "bearer ") return trim(h.substr(7));
  return {};
}

std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto path = url.find('/', scheme + 3);
  return lower_ascii(url.substr(0, path));
}

}  // namespace

App::App(const Config& config, EventLoop& loop, StorageThread& storage, WorkerPool& workers, Authenticator& auth,
         Metrics& metrics, ReaderThread& search_reader, ReaderThread& public_reader)
    : config_(config),
      loop_(loop),
      storage_(storage),
      workers_(workers),
      auth_(auth),
      metrics_(metrics),
      search_reader_(search_reader),
      public_reader_(public_reader),
      public_states_(std::make_shared<PublicStateCache>(kPublicStateCacheBytes)),
      hub_(loop, storage, auth, metrics),
      note_hub_(loop, storage, workers, auth, metrics),
      // With a shared database every node must serve every upload: the bytes
      // go where the notes are.
      media_(config.db.empty() ? open_folder_media_store((std::filesystem::path(config.data_dir) / "media").string())
                               : open_postgres_media_store(config.db)),
      public_origin_(origin_of(config.public_url)),
      public_base_(!config.public_url.empty()
                       ? config.public_url
                       : "http://" + config.listen_host + ":" + std::to_string(config.listen_port)) {
  // Without a static directory, every non-/v1 path that is not health or metrics is answered 404.
  if (!config.static_dir.empty()) static_site_.emplace(config.static_dir);
  // The hubs are wired both ways: directory events reach the note hub, and directory events from
  // the note hub reach the directory hub. The stored listener captures the cache's shared_ptr
  // rather than `this`, and it drops a note's cached public state each time that note is stored.
  hub_.set_event_listener([this](const std::vector<LiveEvent>& events) { note_hub_.apply(events); });
  note_hub_.set_directory_listener([this](const std::vector<LiveEvent>& events) { hub_.apply(events); });
  note_hub_.set_stored_listener([cache = public_states_](const std::string& note_id) { cache->changed(note_id); });
}

void App::close_sockets_for_shutdown() {
  // Directory clients spread their return after a restart (1012); a note's
  // document leaves with this process, and its clients come straight back to
  // wherever it is served next (4010), sending what is still unacknowledged.
  hub_.close_all(1012, "service restart");
  note_hub_.close_all(kCloseRecycle, "document moved");
}

// An empty Origin is never allowed. The public origin is compared after lowercasing the request's
// origin, while configured origins must match exactly. A "*" entry admits any non-empty origin,
// which is then echoed back rather than sent as "*".
bool App::origin_allowed(const std::string& origin) const {
  if (origin.empty()) return false;
  if (!public_origin_.empty() && lower_ascii(origin) == public_origin_) return true;
  for (auto& o : config_.cors_origins)
    if (o == origin || o == "*") return true;
  return false;
}

// Vary is set on every answer, because whether CORS headers appear depends on the Origin header.
// An answer that already carries allow-origin, such as media with "*", is left untouched.
// Preflight headers are added only to allowed OPTIONS requests.
void App::add_cors(const HttpRequest& request, HttpResponse& response) const {
  std::string origin = request.header("origin");
  response.set("vary", "Origin");
  for (auto& [k, v] : response.headers)
    if (k == "access-control-allow-origin") return;  // public answers open to every origin
  if (!origin_allowed(origin)) return;
  response.set("access-control-allow-origin", origin);
  if (request.method == "OPTIONS") {
    response.set("access-control-allow-methods", "GET, HEAD, POST, PATCH, DELETE, OPTIONS");
    response.set("access-control-allow-headers", "authorization, content-type, x-file-name");
    response.set("access-control-max-age", "600");
  }
}

// The clock starts when the responder is built, so the recorded duration includes authentication
// and queue waits. The shared request stays alive until the answer is sent, because the returned
// responder captures it.
Responder App::finisher(std::shared_ptr<HttpRequest> req, Responder respond) {
  auto started = std::chrono::steady_clock::now();
  // Every answer passes here: CORS, common headers, metrics and the access log.
  return [this, req, started, respond = std::move(respond)](HttpResponse response) {
    add_cors(*req, response);
    response.set("x-content-type-options", "nosniff");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string label;
    auto parts = split_path(req->path);
    // Outside /v1 only /healthz and /metrics keep their own label; everything else counts as
    // "static".
    if (parts.empty() || parts[0] != "v1") {
      label = req->path == "/healthz" || req->path == "/metrics" ? req->path : "static";
    } else {
      // Ids replaced, so the label set stays small.
      label = "/v1";
      // Only the first five segments after v1 are labelled. Known words are kept and anything else
      // becomes ":id", so "/v1/workspaces/abc/members/u9" is labelled
      // "/v1/workspaces/:id/members/:id".
      for (size_t i = 1; i < std::min<size_t>(parts.size(), 6); ++i) {
        bool word = parts[i] == "workspaces" || parts[i] == "members" || parts[i] == "invites" ||
                    parts[i] == "accept" || parts[i] == "decline" || parts[i] == "notifications" ||
                    parts[i] == "read" || parts[i] == "users" || parts[i] == "session" || parts[i] == "search" ||
                    parts[i] == "uploads" || parts[i] == "noteImage" || parts[i] == "noteFile" ||
                    parts[i] == "media";
        label += '/';
        label += word ? parts[i] : std::string(":id");
      }
      if (parts.size() > 6) label += "/…";
    }
    metrics_.request_done(req->method + " " + label, response.status, seconds);
    // Failures of 500 and above are logged at warn, and everything else at debug. In both cases
    // the target goes through redact_target first.
    if (response.status >= 500)
      spdlog::warn("{} {} -> {} ({:.1f} ms)", req->method, redact_target(req->target), response.status, seconds * 1e3);
    else
      spdlog::debug("{} {} -> {} ({:.1f} ms)", req->method, redact_target(req->target), response.status,
                    seconds * 1e3);
    respond(std::move(response));
  };
}

// A target that cannot be parsed is still answered through `finish`, so it gets CORS headers, a
// metric and a log line.
void App::handle_http(HttpRequest request, Responder respond) {
  auto req = std::make_shared<HttpRequest>(std::move(request));
  Responder finish = finisher(req, std::move(respond));
  if (!parse_target(req->target, req->path, req->query)) {
    finish(error_response(400, "malformed request target"));
    return;
  }
  route(*req, std::move(finish));
}

// Lets a refusal decided before routing go through the same finisher. An unparsable target gets
// path "/", which `finisher` labels "static".
void App::refuse_http(HttpRequest request, int status, const std::string& error, Responder respond) {
  auto req = std::make_shared<HttpRequest>(std::move(request));
  if (!parse_target(req->target, req->path, req->query)) req->path = "/";
  finisher(req, std::move(respond))(error_response(status, error));
}

namespace {
// The kind an upload route takes; nothing for every other request.
std::optional<UploadKind> upload_route(const std::string& method, const std::string& path) {
  // Only POST to one of the two exact upload paths counts as an upload.
  if (method != "POST") return std::nullopt;
  if (path == "/v1/uploads/noteImage") return UploadKind::kImage;
  if (path == "/v1/uploads/noteFile") return UploadKind::kFile;
  return std::nullopt;
}
}  // namespace

// Parses the target itself instead of reading request.path, which only handle_http fills in.
// Uploads may be as large as kMediaMaxBytes, and every other request gets the configured limit.
size_t App::body_limit(const HttpRequest& request) const {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  if (parse_target(request.target, path, query) && upload_route(request.method, path)) return kMediaMaxBytes;
  return config_.max_body_bytes;
}

// Calls `then(0, "")` to let the body be read, or `then(status, error)` to refuse it. Non-upload
// routes pass at once. Uploads are refused for an unsupported content type and then for a failed
// token check, so the body of an unauthenticated upload is not read.
void App::before_body(const HttpRequest& head, std::function<void(int, const std::string&)> then) {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  if (!parse_target(head.target, path, query)) return then(0, "");
  auto kind = upload_route(head.method, path);
  if (!kind) return then(0, "");
  // Up to 8 MiB: a stranger's body is never read.
  if (!media_extension(head.header("content-type"), *kind)) return then(415, "unsupported type");
  auth_.verify(bearer_token(head), [then = std::move(then)](const TokenCheck& c) {
    if (!c.ok) return then(401, kErrUnauthorized);
    then(0, "");
  });
}

// A failed check answers 401 with WWW-Authenticate: Bearer. The reason is only logged at debug and
// never sent to the client. `then` runs only for a verified identity.
void App::with_identity(const HttpRequest& request, Responder respond, std::function<void(const Identity&)> then) {
  auth_.verify(bearer_token(request), [respond = std::move(respond), then = std::move(then)](const TokenCheck& c) {
    if (!c.ok) {
      spdlog::debug("request refused: {}", c.reason);
      HttpResponse r = error_response(401, kErrUnauthorized);
      r.set("www-authenticate", "Bearer");
      respond(std::move(r));
      return;
    }
    then(c.identity);
  });
}

void App::route(const HttpRequest& request, Responder respond) {
  const std::string& m = request.method;
  const std::string& path = request.path;

  // Any OPTIONS path gets an empty 204; `add_cors` in the finisher decides whether preflight
  // headers are added.
  if (m == "OPTIONS") {
    HttpResponse r;
    r.status = 204;
    respond(std::move(r));
    return;
  }
  if (path == "/healthz" && (m == "GET" || m == "HEAD")) {
    // Answered from what is already known: a health check never waits in the storage queue.
    bool store_up = !store_up_ || store_up_();
    Json body{{"ok", store_up}, {"node", config_.node_id}, {"store", store_up ? "up" : "down"}};
    if (relay_) {
      body["relay"] = relay_->up() ? "up" : "down";
      body["ok"] = store_up && relay_->up();
    }
    respond(json_response(body["ok"].get<bool>() ? 200 : 503, body));
    return;
  }
  if (path == "/metrics" && m == "GET") {
    // Storage counters are copied into metrics just before rendering, so each scrape sees current
    // figures.
    metrics_.storage_figures(storage_.batches(), storage_.jobs_done(), storage_.queue_depth());
    HttpResponse r;
    r.body = metrics_.render() + "# HELP scribbix_node_info The node that answers.\n# TYPE scribbix_node_info gauge\n" +
             "scribbix_node_info{node=\"" + config_.node_id + "\"} 1\n" +
             "# HELP scribbix_store_up 1 while the store answers.\n# TYPE scribbix_store_up gauge\n" +
             "scribbix_store_up " + (!store_up_ || store_up_() ? "1" : "0") + "\n" + (relay_ ? relay_->metrics_text() : "");
    r.set("content-type", "text/plain; version=0.0.4; charset=utf-8");
    respond(std::move(r));
    return;
  }

  auto parts = split_path(path);
  if (parts.empty() || parts[0] != "v1") {
    if (static_site_ && (m == "GET" || m == "HEAD")) {
      serve_static(request, std::move(respond));
      return;
    }
    respond(error_response(404, kErrNotFound));
    return;
  }

  // The API. `run` authenticates, parses the body when the route takes one,
  // and runs the rules on the storage thread.
  using StoreRule = std::function<Outcome(Store&, const Identity&, const Json& body, int64_t now)>;
  using Rule = std::function<Outcome(WorkspaceRules&, const Identity&, const Json& body, int64_t now)>;
  enum class Body { kNone, kJson };
  // The body text is copied because the identity callback may run after `request` is gone. Bodies
  // are parsed with exceptions off, so bad JSON becomes a discarded value answered with 400. An
  // empty or whitespace-only body is refused before parsing. Routes without a body get an empty
  // object.
  auto run_on_store = [this, &request, &respond](Body body_kind, StoreRule rule) {
    std::string body_text = request.body;
    with_identity(request, respond, [this, body_kind, body_text = std::move(body_text), rule = std::move(rule),
                                     respond](const Identity& who) {
      auto body = std::make_shared<Json>(Json::object());
      if (body_kind == Body::kJson) {
        if (trim(body_text).empty()) {
          respond(error_response(400, "expected a JSON body"));
          return;
        }
        *body = Json::parse(body_text, nullptr, false);
        if (body->is_discarded()) {
          respond(error_response(400, "malformed JSON body"));
          return;
        }
      }
      auto outcome = std::make_shared<Outcome>();
      // The rule runs on the storage thread with the time taken there. The shared `outcome`
      // carries its result to the completion, which applies the outcome's events to the directory
      // hub and then answers. If the job fails, the second callback answers 500.
      storage_.submit(
          [this, outcome, rule, who, body, respond](Store& store) -> StorageThread::Completion {
            *outcome = rule(store, who, *body, now_ms());
            return [this, outcome, respond] {
              hub_.apply(outcome->events);
              respond(json_response(outcome->status, outcome->body));
            };
          },
          [respond] { respond(error_response(500, "storage failure")); });
    });
  };
  // Adapts a WorkspaceRules rule to the store form by building a fresh WorkspaceRules on the store
  // each job gets.
  auto run = [&run_on_store](Body body_kind, Rule rule) {
    run_on_store(body_kind, [rule = std::move(rule)](Store& store, const Identity& who, const Json& body, int64_t now) {
      WorkspaceRules rules(store);
      return rule(rules, who, body, now);
    });
  };
  auto not_allowed = [&respond] { respond(error_response(405, "method not allowed")); };

  // Routes are chosen by segment count and fixed words. Any /v1 path that matches no branch, such
  // as "/v1/workspaces/x/members", falls through to the 404 at the end.
  const size_t n = parts.size();
  if (n == 2 && parts[1] == "session") {
    if (m != "POST") return not_allowed();
    return run(Body::kNone, [](WorkspaceRules& r, const Identity& who, const Json&, int64_t now) {
      return r.session(who, now);
    });
  }
  if (n >= 2 && parts[1] == "workspaces") {
    if (n == 2) {
      if (m == "GET")
        return run(Body::kNone, [](WorkspaceRules& r, const Identity& who, const Json&, int64_t now) {
          return r.list_workspaces(who, now);
        });
      if (m == "POST")
        return run(Body::kJson, [](WorkspaceRules& r, const Identity& who, const Json& body, int64_t now) {
          return r.create_workspace(who, body, now);
        });
      return not_allowed();
    }
    // Ids are copied into the rule lambdas, because the rules run later on the storage thread.
    std::string ws_id = parts[2];
    if (n == 3) {
      if (m == "PATCH")
        return run(Body::kJson, [ws_id](WorkspaceRules& r, const Identity& who, const Json& body, int64_t) {
          return r.patch_workspace(who, ws_id, body);
        });
      if (m == "DELETE")
        return run(Body::kNone, [ws_id](WorkspaceRules& r, const Identity& who, const Json&, int64_t) {
          return r.delete_workspace(who, ws_id);
        });
      return not_allowed();
    }
    if (n == 5 && parts[3] == "members") {
      std::string uid = parts[4];
      if (m == "PATCH")
        return run(Body::kJson, [ws_id, uid](WorkspaceRules& r, const Identity& who, const Json& body, int64_t) {
          return r.patch_member(who, ws_id, uid, body);
        });
      if (m == "DELETE")
        return run(Body::kNone, [ws_id, uid](WorkspaceRules& r, const Identity& who, const Json&, int64_t) {
          return r.remove_member(who, ws_id, uid);
        });
      return not_allowed();
    }
  }
  if (n >= 2 && parts[1] == "invites") {
    if (n == 2) {
      if (m != "POST") return not_allowed();
      return run(Body::kJson, [](WorkspaceRules& r, const Identity& who, const Json& body, int64_t now) {
        return r.create_invite(who, body, now);
      });
    }
    std::string invite_id = parts[2];
    if (n == 3) {
      if (m != "DELETE") return not_allowed();
      return run(Body::kNone, [invite_id](WorkspaceRules& r, const Identity& who, const Json&, int64_t now) {
        return r.revoke_invite(who, invite_id, now);
      });
    }
    // Accept and decline share one rule and differ only in the flag.
    if (n == 4 && (parts[3] == "accept" || parts[3] == "decline")) {
      if (m != "POST") return not_allowed();
      bool accept = parts[3] == "accept";
      return run(Body::kNone, [invite_id, accept](WorkspaceRules& r, const Identity& who, const Json&, int64_t now) {
        return r.answer_invite(who, invite_id, accept, now);
      });
    }
  }
  if (n >= 2 && parts[1] == "notifications") {
    if (n == 2) {
      if (m != "GET") return not_allowed();
      return run(Body::kNone, [](WorkspaceRules& r, const Identity& who, const Json&, int64_t) {
        return r.list_notifications(who);
      });
    }
    if (n == 3 && parts[2] == "read") {
      if (m != "POST") return not_allowed();
      return run(Body::kJson, [](WorkspaceRules& r, const Identity& who, const Json& body, int64_t) {
        return r.mark_read(who, body);
      });
    }
  }
  if (n == 4 && parts[1] == "notes" && parts[3] == "publish") {
    if (m != "POST") return not_allowed();
    std::string note_id = parts[2];
    return run_on_store(Body::kJson, [note_id](Store& store, const Identity& who, const Json& body, int64_t) {
      return PublishRules(store).publish(who, note_id, body);
    });
  }
  // Public reads take no identity. A fifth segment must be "state", so "/v1/public/note/n1/other"
  // gives 404.
  if ((n == 4 || n == 5) && parts[1] == "public" && parts[2] == "note") {
    // No authorisation: anyone may read a published note, and learns nothing of others.
    if (m != "GET" && m != "HEAD") return not_allowed();
    std::string note_id = parts[3];
    bool state = n == 5;
    if (state && parts[4] != "state") return respond(error_response(404, kErrNotFound));
    return public_read(note_id, state, std::move(respond));
  }
  if (n == 3 && parts[1] == "uploads") {
    // An unknown upload kind gives 404 before the method is checked, so GET on an unknown kind is
    // 404, not 405.
    if (parts[2] != "noteImage" && parts[2] != "noteFile") return respond(error_response(404, kErrNotFound));
    if (m != "POST") return not_allowed();
    return upload_media(request, parts[2] == "noteImage" ? UploadKind::kImage : UploadKind::kFile,
                        std::move(respond));
  }
  if (n == 3 && parts[1] == "media") {
    if (m != "GET" && m != "HEAD") return not_allowed();
    return serve_media(request, parts[2], std::move(respond));
  }
  if (n == 2 && parts[1] == "search") {
    if (m != "GET") return not_allowed();
    return search(request, std::move(respond));
  }
  if (n == 2 && parts[1] == "users") {
    if (m != "GET") return not_allowed();
    std::vector<std::string> keys;
    // Repeated uid and email parameters each add a key. Empty uids and blank emails are skipped,
    // and emails are trimmed and lowercased before lookup.
    for (auto& [k, v] : request.query) {
      if (k == "uid" && !v.empty()) keys.push_back("uid:" + v);
      if (k == "email" && !trim(v).empty()) keys.push_back("email:" + lower_ascii(trim(v)));
    }
    return run(Body::kNone, [keys](WorkspaceRules& r, const Identity& who, const Json&, int64_t) {
      return r.lookup_profiles(who, keys);
    });
  }
  respond(error_response(404, kErrNotFound));
}

// Type, size and emptiness are checked again after authentication, in that order (415, 413, 400).
// The write permission is read on the storage thread. Storing the bytes then runs on the worker
// pool, and the answer is posted back to the event loop.
void App::upload_media(const HttpRequest& request, UploadKind kind, Responder respond) {
  auto body = std::make_shared<std::string>(request.body);
  std::string type = request.header("content-type");
  with_identity(request, respond, [this, body, type, kind, respond](const Identity& who) {
    auto extension = media_extension(type, kind);
    if (!extension) return respond(error_response(415, "unsupported type"));
    if (body->size() > kMediaMaxBytes) return respond(error_response(413, "too large"));
    if (body->empty()) return respond(error_response(400, "empty file"));
    // Anyone who may write a note may add media to it.
    auto may_write = std::make_shared<bool>(false);
    storage_.submit(
        [this, who, may_write, body, extension = *extension, respond](Store& store) -> StorageThread::Completion {
          *may_write = store.writes_anywhere(who.uid);
          return [this, may_write, body, extension, respond] {
            if (!*may_write) return respond(error_response(403, kErrForbidden));
            workers_.submit([this, body, extension, respond] {
              std::string error;
              auto key = media_->put(*body, extension, error);
              HttpResponse r;
              if (key) {
                // The returned URL is built from public_base_, so it falls back to the listen host
                // and port when no public URL is configured.
                r = json_response(201, Json{{"key", *key}, {"url", public_base_ + "/v1/media/" + *key}});
              } else {
                spdlog::error("upload not stored: {}", error);
                r = error_response(500, "storage failure");
              }
              loop_.post([respond, r = std::move(r)]() mutable { respond(std::move(r)); });
            });
          };
        },
        [respond] { respond(error_response(500, "storage failure")); });
  });
}

void App::serve_media(const HttpRequest& request, const std::string& key, Responder respond) {
  // A key that media_serving_of_key rejects is answered 404 without touching the media store.
  auto serving = media_serving_of_key(key);
  if (!serving) return respond(error_response(404, kErrNotFound));
  // The ETag is the key's first 64 characters. If-None-Match must equal it exactly; a list of tags
  // gets no 304.
  std::string etag = "\"" + key.substr(0, 64) + "\"";
  // The address names the content: it never changes.
  const char* kForever = "public, max-age=31536000, immutable";
  if (request.header("if-none-match") == etag) {
    HttpResponse r;
    r.status = 304;
    r.set("etag", etag);
    r.set("cache-control", kForever);
    return respond(std::move(r));
  }
  bool head = request.method == "HEAD";
  std::string holder = "http " + request.peer;
  // The read happens on the worker pool, and every outcome, success or failure, is posted back to
  // the event loop to be answered.
  workers_.submit([this, key, serving = *serving, etag, head, holder, kForever, respond = std::move(respond)] {
    HttpResponse r;
    std::string bytes, error;
    auto found = media_->get(key, bytes, error);
    if (found == MediaStore::Found::kNo) {
      r = error_response(404, kErrNotFound);
    } else if (found == MediaStore::Found::kFailed) {
      spdlog::error("upload not read: {}", error);
      r = error_response(500, "storage failure");
    } else {
      // A file waits in memory until the client has read it: large ones take
      // a share of the in-flight budget, as the site's files do, so clients
      // that ask and never read cannot swell the process.
      InflightBudget* budget = answer_budget_;
      const size_t size = bytes.size();
      // HEAD requests and files under 64 KiB are not counted against the budget.
      if (budget && !head && size >= kCountedFileBytes) {
        const size_t all = budget->max();
        // A holder that holds nothing may take one file larger than an eighth of the budget, and
        // otherwise each holder is capped at an eighth. With a 64 MiB budget, a first 10 MiB file
        // gets a 10 MiB cap. The last argument to take_for is three quarters of the whole, here 48
        // MiB.
        const size_t cap = budget->held_by(holder) == 0 ? std::max(all / 8, size) : all / 8;
        if (!budget->take_for(holder, size, cap, all / 4 * 3)) {
          // A refusal is posted to the loop, where the metric is counted and a 503 with
          // Retry-After: 5 is sent.
          loop_.post([this, respond] {
            metrics_.error("file_over_budget");
            HttpResponse busy = error_response(503, "busy");
            busy.set("retry-after", "5");
            respond(std::move(busy));
          });
          return;
        }
        // The null shared_ptr owns nothing, but std::shared_ptr still calls its deleter. The bytes
        // therefore go back to the budget when the response's last `hold` copy is released.
        r.hold = std::shared_ptr<void>(nullptr, [budget, holder, size](void*) { budget->give_for(holder, size); });
      }
      r.body = std::move(bytes);
      r.set("content-type", serving.type);
      r.set("cache-control", kForever);
      r.set("etag", etag);
      // Media is public and fetched from any page; nothing uploaded may run
      // on this origin, even when opened directly: a sandbox without script,
      // and whatever is not an image, a video or a sound is only downloaded.
      r.set("access-control-allow-origin", "*");
      r.set("cross-origin-resource-policy", "cross-origin");
      r.set("content-security-policy",
            "default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'; sandbox");
      // Kinds not served in place are sent as attachments named after the key.
      if (!serving.in_place) r.set("content-disposition", "attachment; filename=\"" + key + "\"");
    }
    loop_.post([respond, r = std::move(r)]() mutable { respond(std::move(r)); });
  });
}

void App::search(const HttpRequest& request, Responder respond) {
  // When fts_query gives an empty match, the search ends after authentication with no hits and
  // never reaches the reader thread.
  std::string match = fts_query(trim(request.query_value("q")));
  with_identity(request, respond, [this, match, respond](const Identity& who) {
    if (match.empty()) return respond(json_response(200, Json{{"hits", Json::array()}}));
    // Searches run on their own connection and thread, a few per person at
    // a time, each within a time budget: a costly one delays nobody else.
    int& mine = searches_by_uid_[who.uid];
    if (mine >= kMaxSearchesPerPerson) return respond(error_response(429, "too many searches at once"));
    // The per-person count goes up before queueing. `done` must run exactly once for each
    // increment, on success, failure or refusal to queue.
    ++mine;
    std::string uid = who.uid;
    auto done = [this, uid, respond](HttpResponse r) {
      auto it = searches_by_uid_.find(uid);
      // The entry is erased once it reaches zero, so the map holds only people with a search in
      // flight.
      if (it != searches_by_uid_.end() && --it->second <= 0) searches_by_uid_.erase(it);
      respond(std::move(r));
    };
    auto hits = std::make_shared<Json>(Json::array());
    bool queued = search_reader_.submit(
        [uid, match, hits, done](Store& store) -> std::function<void()> {
          for (auto& h : store.search_notes(uid, match, kMaxSearchHits))
            hits->push_back(Json{{"noteId", h.note_id}, {"snippet", h.snippet}, {"score", h.score}});
          return [hits, done] { done(json_response(200, Json{{"hits", std::move(*hits)}})); };
        },
        [this, done](ReaderThread::Failure why) {
          // A search that exceeds its time budget gets 503, and any other reader failure gets 500.
          if (why == ReaderThread::Failure::kTooSlow) {
            metrics_.error("search_too_slow");
            return done(error_response(503, "search took too long"));
          }
          done(error_response(500, "storage failure"));
        });
    // When the reader's queue refuses the job, the count is released through `done` with a 503.
    if (!queued) {
      metrics_.error("search_busy");
      done(error_response(503, "busy"));
    }
  });
}

void App::public_read(const std::string& note_id, bool state, Responder respond) {
  // On the public reader's own connection, one at a time, from the cached
  // encoding when the note has not changed since: many readers of one large
  // published note cost one rebuild and delay nobody else.
  auto answer = std::make_shared<HttpResponse>();
  // Without state, the note's JSON comes from public_note. With state, the encoded bytes come from
  // the cache, or on a miss are built and stored. An unpublished note gives 404, and every answer
  // here carries no-cache.
  bool queued = public_reader_.submit(
      [note_id, state, answer, respond, cache = public_states_](Store& store) -> std::function<void()> {
        PublishRules rules(store);
        auto note = rules.public_note(note_id);
        if (!note) {
          *answer = error_response(404, kErrNotFound);
        } else if (!state) {
          *answer = json_response(200, *note);
        } else {
          auto bytes = cache->get(note_id);
          if (!bytes) {
            // `finish` receives the version that `begin` returned. The catch also calls `finish`
            // with no value before rethrowing, so a build that throws never leaves its begun entry
            // open.
            uint64_t version = cache->begin(note_id);
            std::shared_ptr<const std::string> built;
            try {
              if (auto s = rules.public_state(note_id)) built = std::make_shared<const std::string>(std::move(*s));
            } catch (...) {
              cache->finish(note_id, version, nullptr);
              throw;
            }
            cache->finish(note_id, version, built);
            bytes = built ? built : std::make_shared<const std::string>();
          }
          // A note with no state yields an empty string, answered 204 with no content type.
          answer->status = bytes->empty() ? 204 : 200;
          answer->body = *bytes;
          if (!answer->body.empty()) answer->set("content-type", "application/octet-stream");
        }
        answer->set("cache-control", "no-cache");
        return [answer, respond] { respond(std::move(*answer)); };
      },
      [respond](ReaderThread::Failure) { respond(error_response(503, "busy")); });
  if (!queued) {
    metrics_.error("public_read_busy");
    respond(error_response(503, "busy"));
  }
}

void App::serve_static(const HttpRequest& request, Responder respond) {
  StaticTarget target = static_site_->resolve(request.path);
  // Only files under /assets/ or /_next/static/ are cached forever, and only when resolved with
  // status 200.
  bool immutable = request.path.rfind("/assets/", 0) == 0 || request.path.rfind("/_next/static/", 0) == 0;
  // A file waits in memory until the client has read it. Large ones take a
  // share of the in-flight budget first, one address at most an eighth of it
  // (or one file larger than that): clients that ask for big files and never
  // read cannot swell the process, and a refused file is not even read.
  std::shared_ptr<void> hold;
  std::error_code size_ec;
  // A failed size lookup leaves size_ec set, and the file is then read without taking budget.
  const size_t size = target.file.empty() ? 0 : static_cast<size_t>(std::filesystem::file_size(target.file, size_ec));
  // The budget is taken before the read is queued, using the same per-holder rule as media, so a
  // refused file is never read from disk.
  if (answer_budget_ && !size_ec && size >= kCountedFileBytes && request.method != "HEAD") {
    InflightBudget* budget = answer_budget_;
    std::string holder = "http " + request.peer;
    const size_t all = budget->max();
    const size_t cap = budget->held_by(holder) == 0 ? std::max(all / 8, size) : all / 8;
    if (!budget->take_for(holder, size, cap, all / 4 * 3)) {
      metrics_.error("file_over_budget");
      HttpResponse busy = error_response(503, "busy");
      busy.set("retry-after", "5");
      respond(std::move(busy));
      return;
    }
    hold = std::shared_ptr<void>(nullptr, [budget, holder, size](void*) { budget->give_for(holder, size); });
  }
  // Files are read on the worker pool: the network thread never waits on disk.
  workers_.submit([this, target, immutable, hold = std::move(hold), respond = std::move(respond)]() mutable {
    HttpResponse r;
    r.hold = std::move(hold);
    r.status = target.status;
    if (!target.file.empty()) {
      // Opened at the end so tellg gives the size; a failed open or read gives 500 with no body.
      std::ifstream in(target.file, std::ios::binary | std::ios::ate);
      std::string data;
      if (in) {
        // One read into a string of the file's size: no growing copies.
        data.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(data.data(), static_cast<std::streamsize>(data.size()));
      }
      if (!in) {
        r.status = 500;
      } else {
        r.body = std::move(data);
        r.set("content-type", target.content_type);
        r.set("cache-control", immutable && target.status == 200 ? "public, max-age=31536000, immutable" : "no-cache");
      }
    } else {
      // No file means resolve's own status is sent with a plain-text "Not found".
      r.body = "Not found\n";
      r.set("content-type", "text/plain; charset=utf-8");
    }
    loop_.post([respond, r = std::move(r)]() mutable { respond(std::move(r)); });
  });
}

// Only /v1/workspace/<id>/socket and /v1/note/<id>/socket are upgrades; note the singular
// "workspace".
bool App::is_socket_route(const HttpRequest& request) const {
  auto parts = split_path(request.path);
  return parts.size() == 4 && parts[0] == "v1" && (parts[1] == "workspace" || parts[1] == "note") &&
         parts[3] == "socket";
}

size_t App::socket_frame_limit(const HttpRequest& request) const {
  auto parts = split_path(request.path);
  // Note sockets use the note hub's frame limit, and workspace sockets use the configured one.
  if (parts.size() == 4 && parts[1] == "note") return NoteHub::kMaxFrameBytes;
  return config_.max_frame_bytes;
}

// Expects a path that passed is_socket_route, because it indexes parts[1] and parts[2] unchecked.
// Both hubs take the token from the query string, and note sockets also take a clientId.
std::shared_ptr<SocketHandler> App::open_socket(const HttpRequest& request, std::shared_ptr<SocketChannel> channel) {
  auto parts = split_path(request.path);
  if (parts[1] == "note")
    return note_hub_.open(parts[2], request.query_value("token"), request.query_value("clientId"),
                          std::move(channel));
  return hub_.open(parts[2], request.query_value("token"), std::move(channel));
}

}  // namespace scribbix::service
