// The service behind the network layer: HTTP routes, static site, sockets.
// Runs on the network thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "service/authenticator.h"
#include "service/config.h"
#include "service/http.h"
#include "service/media_store.h"
#include "service/metrics.h"
#include "service/network.h"
#include "service/note_hub.h"
#include "service/public_state_cache.h"
#include "service/reader_thread.h"
#include "service/inflight_budget.h"
#include "service/static_site.h"
#include "service/storage_thread.h"
#include "service/worker_pool.h"
#include "service/workspace_hub.h"

namespace scribbix::service {

class Relay;

class App {
 public:
  // `search_reader` runs full-text searches, `public_reader` the reads of
  // published notes: each on a read-only connection of its own.
  App(const Config& config, EventLoop& loop, StorageThread& storage, WorkerPool& workers, Authenticator& auth,
      Metrics& metrics, ReaderThread& search_reader, ReaderThread& public_reader);

  // Searches one person may have under way at once.
  static constexpr int kMaxSearchesPerPerson = 2;
  // Encoded documents of published notes kept for their readers.
  static constexpr size_t kPublicStateCacheBytes = 64 << 20;

  void handle_http(HttpRequest request, Responder respond);
  // Answers a request refused before its body was read (too large, malformed),
  // with the same CORS headers, metrics and log as any other answer.
  void refuse_http(HttpRequest request, int status, const std::string& error, Responder respond);
  // The largest request body a route takes; known from the method and path.
  size_t body_limit(const HttpRequest& request) const;
  // What can be checked from the head alone before a large body is read
  // (an upload's token and type): `then` gets 0 to go on, or the status and
  // error to refuse with.
  void before_body(const HttpRequest& head, std::function<void(int status, const std::string& error)> then);

  // Socket routes: the network layer upgrades only requests for which this
  // is true, then hands the connection to open_socket.
  bool is_socket_route(const HttpRequest& request) const;
  // Origins a browser may connect from (the configured ones and the public
  // URL's); requests without an Origin header are not from a browser page.
  bool origin_allowed(const std::string& origin) const;
  std::shared_ptr<SocketHandler> open_socket(const HttpRequest& request, std::shared_ptr<SocketChannel> channel);
  // The largest message a socket route accepts.
  size_t socket_frame_limit(const HttpRequest& request) const;

  Metrics& metrics() { return metrics_; }
  WorkspaceHub& hub() { return hub_; }
  NoteHub& note_hub() { return note_hub_; }
  // Closes every socket of both kinds at shutdown.
  void close_sockets_for_shutdown();

  // What /healthz and /metrics report of the store and the relay (none: a
  // single node).
  void set_health(std::function<bool()> store_up, Relay* relay) {
    store_up_ = std::move(store_up);
    relay_ = relay;
  }

  // Large answers (files) are counted in this budget while they are sent.
  void set_answer_budget(InflightBudget* budget) { answer_budget_ = budget; }

 private:
  void add_cors(const HttpRequest& request, HttpResponse& response) const;
  void route(const HttpRequest& request, Responder respond);
  void serve_static(const HttpRequest& request, Responder respond);
  void upload_media(const HttpRequest& request, UploadKind kind, Responder respond);
  void serve_media(const HttpRequest& request, const std::string& key, Responder respond);
  void search(const HttpRequest& request, Responder respond);
  void public_read(const std::string& note_id, bool state, Responder respond);
  Responder finisher(std::shared_ptr<HttpRequest> req, Responder respond);
  void with_identity(const HttpRequest& request, Responder respond,
                     std::function<void(const Identity&)> then);

  const Config& config_;
  EventLoop& loop_;
  StorageThread& storage_;
  WorkerPool& workers_;
  Authenticator& auth_;
  Metrics& metrics_;
  ReaderThread& search_reader_;
  ReaderThread& public_reader_;
  std::unordered_map<std::string, int> searches_by_uid_;
  std::shared_ptr<PublicStateCache> public_states_;
  WorkspaceHub hub_;
  NoteHub note_hub_;
  std::optional<StaticSite> static_site_;
  InflightBudget* answer_budget_ = nullptr;
  std::function<bool()> store_up_;
  Relay* relay_ = nullptr;
  std::unique_ptr<MediaStore> media_;
  std::string public_origin_;
  std::string public_base_;
};

// Runs the service until SIGINT or SIGTERM; gives the process exit code.
int run_service(const Config& config);

}  // namespace scribbix::service
