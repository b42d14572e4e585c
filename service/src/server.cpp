// The network layer: Asio and Beast live here and in key_fetch.cpp only.
// One io_context on one thread runs every connection.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <thread>

#include <spdlog/spdlog.h>

#include "service/app.h"
#include "service/connection_limits.h"
#include "service/inflight_budget.h"
#include "service/ids.h"
#include "service/relay.h"

namespace scribbix::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

class AsioLoop final : public EventLoop {
 public:
  explicit AsioLoop(asio::io_context& ioc) : ioc_(ioc) {}
  void post(std::function<void()> fn) override { asio::post(ioc_, std::move(fn)); }
  std::function<void()> after(int64_t ms, std::function<void()> fn) override {
    auto timer = std::make_shared<asio::steady_timer>(ioc_, std::chrono::milliseconds(ms));
    timer->async_wait([timer, fn = std::move(fn)](beast::error_code ec) {
      if (!ec) fn();
    });
    std::weak_ptr<asio::steady_timer> weak = timer;
    return [weak] {
      if (auto t = weak.lock()) t->cancel();
    };
  }

 private:
  asio::io_context& ioc_;
};

// One counted connection; released when the session holding it goes.
class ConnectionSlot {
 public:
  ConnectionSlot(ConnectionLimits& limits, std::string address) : limits_(limits), address_(std::move(address)) {}
  ~ConnectionSlot() { limits_.release(address_); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  const std::string& address() const { return address_; }

 private:
  ConnectionLimits& limits_;
  std::string address_;
};

HttpRequest to_request(const http::request<http::string_body>& req) {
  HttpRequest r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (auto& field : req) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = std::string(field.value());
  }
  r.body = req.body();
  if (!parse_target(r.target, r.path, r.query)) r.path.clear();
  return r;
}

class WsSession final : public SocketChannel, public std::enable_shared_from_this<WsSession> {
 public:
  // A bare socket below the WebSocket layer: its own timer does the idle
  // timeout and keep-alive pings, and every frame skips basic_stream's
  // per-operation timer bookkeeping.
  WsSession(tcp::socket socket, App& app, size_t max_frame, std::shared_ptr<ConnectionSlot> slot,
            InflightBudget& budget)
      : ws_(std::move(socket)), app_(app), slot_(std::move(slot)), budget_(budget) {
    ws_.read_message_max(max_frame);
    websocket::permessage_deflate pmd;
    pmd.server_enable = true;
    pmd.client_enable = false;
    // Small windows: directory messages are short, and memory per socket
    // matters more than the last percent of ratio.
    pmd.server_max_window_bits = 10;
    pmd.client_max_window_bits = 10;
    pmd.memLevel = 3;
    pmd.compLevel = 6;
    ws_.set_option(pmd);
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = std::chrono::seconds(75);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "scribbix-sync"); }));
  }

  void accept(http::request<http::string_body> req) {
    request_ = to_request(req);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void send_text(std::string text) override { enqueue(Frame{true, false, share(std::move(text)), 0}); }
  void send_binary(std::string data) override { enqueue(Frame{false, false, share(std::move(data)), 0}); }
  void send_shared(SharedFrame data, bool binary) override { enqueue(Frame{!binary, false, std::move(data), 0}); }
  SharedFrame share(std::string data) override { return budget_.frame(std::move(data)); }
  bool memory_tight() const override { return budget_.spent(); }
  void close(uint16_t code, std::string reason) override {
    if (close_queued_ || closed_) return;
    close_queued_ = true;
    // A peer that let this much pile up will not read it: drop what has not
    // started, so that the close frame goes next.
    if (queued_bytes_ > kDropBacklogBytes && queue_.size() > 1) {
      queue_.erase(queue_.begin() + 1, queue_.end());
      queued_bytes_ = queue_.front().data->size();
    }
    enqueue(Frame{false, true, std::make_shared<const std::string>(std::move(reason)), code});
  }
  size_t queued_bytes() const override { return queued_bytes_; }
  void pause_reading() override { paused_ = true; }
  void resume_reading() override {
    if (!paused_) return;
    paused_ = false;
    if (opened_ && !reading_ && !closed_) read();
  }

 private:
  static constexpr size_t kDropBacklogBytes = 1 << 20;
  // A frame is read in steps of this size, each counted in the budget
  // before the next: a frame's bytes are in the process only once counted.
  static constexpr size_t kReadStep = 64 * 1024;

  struct Frame {
    bool text;
    bool is_close;
    SharedFrame data;
    uint16_t code;
  };

  void on_accept(beast::error_code ec) {
    if (ec) {
      spdlog::debug("websocket accept failed: {}", ec.message());
      return;
    }
    app_.metrics().socket_open("any");
    opened_ = true;
    handler_ = app_.open_socket(request_, shared_from_this());
    read();
  }

  void read() {
    if (paused_) return;
    reading_ = true;
    ws_.async_read_some(buffer_, kReadStep,
                        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    reading_ = false;
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        // Beast has already failed the stream; the peer sees 1009.
        app_.metrics().error("socket_frame_too_big");
      }
      finish();
      return;
    }
    if (buffer_.size() > counted_) {
      size_t step = buffer_.size() - counted_;
      if (counted_ == 0) holder_ = handler_ ? handler_->holder() : std::string();
      // Frames being read may fill three quarters of the budget, one person's
      // an eighth of it: request bodies and other people keep room.
      const size_t all = budget_.max();
      bool taken = budget_.take_for(holder_, step, std::max(all / 8, kReadStep * 4), all / 4 * 3);
      if (!taken) {
        // This frame waits for nobody; the client tries again later (1013)
        // and catches up from the note.
        app_.metrics().error("socket_read_over_budget");
        close(1013, "busy");
        drop_read();
        return;
      }
      counted_ = buffer_.size();
    }
    if (!ws_.is_message_done()) {
      if (!closed_) read();
      return;
    }
    std::string data = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // One large frame should not pin its buffer for the socket's lifetime.
    if (buffer_.capacity() > 64 * 1024) buffer_.shrink_to_fit();
    // Handled at once: what a handler keeps (a change waiting for its
    // commit) it counts itself.
    if (handler_) {
      if (ws_.got_text())
        handler_->on_text(std::move(data));
      else
        handler_->on_binary(std::move(data));
    }
    drop_read();
    if (!closed_) read();
  }

  // The frame read so far leaves the budget (handled, or dropped).
  void drop_read() {
    if (counted_) budget_.give_for(holder_, counted_);
    counted_ = 0;
    buffer_.consume(buffer_.size());
  }

  void enqueue(Frame frame) {
    if (closed_) return;
    queued_bytes_ += frame.data->size();
    queue_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void write_next() {
    if (queue_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Frame& f = queue_.front();
    if (f.is_close) {
      ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(f.code), *f.data),
                      [self = shared_from_this()](beast::error_code) { self->finish(); });
      return;
    }
    ws_.text(f.text);
    ws_.async_write(asio::buffer(*f.data), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->finish();
        return;
      }
      self->queued_bytes_ -= self->queue_.front().data->size();
      self->queue_.pop_front();
      self->write_next();
    });
  }

  // The connection is over: tell the handler once and drop it (it holds us).
  void finish() {
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    queued_bytes_ = 0;
    drop_read();
    if (opened_) app_.metrics().socket_closed("any");
    if (auto h = std::move(handler_)) h->on_closed();
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
  }

  websocket::stream<tcp::socket> ws_;
  App& app_;
  std::shared_ptr<ConnectionSlot> slot_;
  InflightBudget& budget_;
  HttpRequest request_;
  beast::flat_buffer buffer_;
  size_t counted_ = 0;  // of buffer_, taken from budget_ for holder_
  std::string holder_;
  std::shared_ptr<SocketHandler> handler_;
  std::deque<Frame> queue_;
  size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool close_queued_ = false;
  bool closed_ = false;
  bool opened_ = false;
  bool paused_ = false;
  bool reading_ = false;
};

class HttpSession final : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, App& app, const Config& config, std::shared_ptr<ConnectionSlot> slot,
              InflightBudget& budget)
      : stream_(std::move(socket)), app_(app), config_(config), slot_(std::move(slot)), budget_(budget) {
    app_.metrics().http_connection(+1);
  }
  ~HttpSession() {
    give_back();
    app_.metrics().http_connection(-1);
  }

  void start() { read(); }

 private:
  void read() {
    give_back();
    parser_.emplace();
    // The header first: the route decides how large a body may be, and a
    // refusal is answered by the route's rules (CORS and all).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read(ec);
    HttpRequest head = to_request(parser_->get());
    size_t limit = app_.body_limit(head);
    auto length = parser_->content_length();
    if (length && *length > limit) return refuse(std::move(head), 413, "request body too large");
    parser_->body_limit(limit);
    // Bodies in flight share one memory budget: past it, a request waits
    // for nothing and is refused at once.
    // A request with neither length nor chunks has no body.
    size_t want = length ? static_cast<size_t>(*length) : parser_->chunked() ? limit : 0;
    if (want > 0 && !budget_.take(want)) {
      app_.metrics().error("inflight_budget_spent");
      return refuse(std::move(head), 503, "busy");
    }
    reserved_ = want;
    app_.before_body(head, [self = shared_from_this(), head](int status, const std::string& error) {
      if (status) return self->refuse(head, status, error);
      http::async_read(self->stream_, self->buffer_, *self->parser_,
                       [self](beast::error_code ec, size_t) { self->on_read(ec); });
    });
  }

  void give_back() {
    budget_.give(reserved_);
    reserved_ = 0;
  }

  // Answers without reading the body; the client may still be sending it, so
  // it is read away after the answer, or closing would reset the connection
  // before the client reads us.
  void refuse(HttpRequest head, int status, const std::string& error) {
    drain_on_close_ = true;
    bool is_head = head.method == "HEAD";
    app_.refuse_http(std::move(head), status, error, [self = shared_from_this(), is_head](HttpResponse r) {
      self->write(std::move(r), false, is_head);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset) {
      close();
      return;
    }
    if (ec) {
      bool too_large = ec == http::error::body_limit;
      if (parser_->is_header_done())
        return refuse(to_request(parser_->get()), too_large ? 413 : 400,
                      too_large ? "request body too large" : "malformed request");
      HttpResponse r;
      r.status = too_large ? 413 : 400;
      r.body = json_text(Json{{"error", too_large ? "request body too large" : "malformed request"}});
      r.set("content-type", "application/json");
      drain_on_close_ = true;
      write(std::move(r), false, false);
      return;
    }
    auto req = parser_->release();
    if (websocket::is_upgrade(req)) {
      HttpRequest plain = to_request(req);
      std::string origin = plain.header("origin");
      if (!app_.is_socket_route(plain)) {
        write(HttpResponse{404, {{"content-type", "application/json"}}, R"({"error":"not found"})"}, false, false);
        return;
      }
      if (!origin.empty() && !app_.origin_allowed(origin)) {
        write(HttpResponse{403, {{"content-type", "application/json"}}, R"({"error":"forbidden"})"}, false, false);
        return;
      }
      stream_.expires_never();
      auto ws = std::make_shared<WsSession>(stream_.release_socket(), app_, app_.socket_frame_limit(plain), slot_,
                                            budget_);
      ws->accept(std::move(req));
      return;
    }
    bool keep_alive = req.keep_alive();
    bool head = req.method() == http::verb::head;
    HttpRequest request = to_request(req);
    request.peer = slot_ ? slot_->address() : std::string();
    app_.handle_http(std::move(request), [self = shared_from_this(), keep_alive, head](HttpResponse response) {
      self->write(std::move(response), keep_alive, head);
    });
  }

  void write(HttpResponse response, bool keep_alive, bool head) {
    auto hold = std::move(response.hold);
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(static_cast<unsigned>(response.status));
    res->set(http::field::server, "scribbix-sync");
    for (auto& [k, v] : response.headers) res->insert(k, v);
    res->keep_alive(keep_alive);
    if (head) {
      res->content_length(response.body.size());
    } else {
      res->body() = std::move(response.body);
      res->prepare_payload();
    }
    stream_.expires_after(std::chrono::seconds(60));
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep_alive,
                                      hold = std::move(hold)](beast::error_code ec, size_t) {
      if (ec || !keep_alive) {
        self->close();
        return;
      }
      self->read();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (drain_on_close_) drain(0);
  }

  void drain(size_t total) {
    constexpr size_t kMaxDrain = 16 << 20;
    if (total > kMaxDrain) return;
    stream_.expires_after(std::chrono::seconds(5));
    if (!drain_buffer_) drain_buffer_ = std::make_unique<std::array<char, 16384>>();
    stream_.async_read_some(asio::buffer(*drain_buffer_),
                            [self = shared_from_this(), total](beast::error_code ec, size_t n) {
                              if (!ec) self->drain(total + n);
                            });
  }

  beast::tcp_stream stream_;
  App& app_;
  const Config& config_;
  std::shared_ptr<ConnectionSlot> slot_;
  InflightBudget& budget_;
  size_t reserved_ = 0;  // of budget_, for the body being read or answered
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool drain_on_close_ = false;
  std::unique_ptr<std::array<char, 16384>> drain_buffer_;
};

class Listener final : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, tcp::endpoint endpoint, App& app, const Config& config, ConnectionLimits& limits,
           InflightBudget& budget)
      : ioc_(ioc), acceptor_(ioc), retry_(ioc), app_(app), config_(config), limits_(limits), budget_(budget) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }
  tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }
  void start() { accept(); }
  void stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  // Accepting again at once after a failure (out of descriptors, above all)
  // would spin on the same error: wait a little, and log once per interval.
  static constexpr auto kRetryAfter = std::chrono::milliseconds(100);
  static constexpr auto kLogEvery = std::chrono::seconds(10);

  void accept() {
    // One thread runs every socket, so they need no strand.
    acceptor_.async_accept(ioc_, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      if (ec) return self->back_off(ec);
      self->admit(std::move(socket));
      self->accept();
    });
  }

  void admit(tcp::socket socket) {
    beast::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // already gone
    std::string address = remote.address().to_string();
    if (!limits_.admit(address)) {
      // Closed unread: answering would cost what the cap is there to save.
      app_.metrics().error("connection_refused");
      note("connection refused: too many connections (" + std::to_string(limits_.total()) + " open, " +
           std::to_string(limits_.from(address)) + " from " + address + ")");
      socket.close(ec);
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto slot = std::make_shared<ConnectionSlot>(limits_, std::move(address));
    std::make_shared<HttpSession>(std::move(socket), app_, config_, std::move(slot), budget_)->start();
  }

  void back_off(const beast::error_code& ec) {
    app_.metrics().error(ec == asio::error::no_descriptors || ec.value() == ENFILE ? "accept_no_descriptors"
                                                                                    : "accept_failed");
    note("accept failed: " + ec.message());
    retry_.expires_after(kRetryAfter);
    retry_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
      if (!wait_ec && self->acceptor_.is_open()) self->accept();
    });
  }

  // A warning at most once per interval, with how many were left out.
  void note(const std::string& what) {
    auto now = std::chrono::steady_clock::now();
    if (now - last_note_ < kLogEvery) {
      ++unlogged_;
      return;
    }
    if (unlogged_)
      spdlog::warn("{} (and {} more such events in the last {} s)", what, unlogged_,
                   std::chrono::duration_cast<std::chrono::seconds>(now - last_note_).count());
    else
      spdlog::warn("{}", what);
    last_note_ = now;
    unlogged_ = 0;
  }

  asio::io_context& ioc_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  App& app_;
  const Config& config_;
  ConnectionLimits& limits_;
  InflightBudget& budget_;
  std::chrono::steady_clock::time_point last_note_{};
  uint64_t unlogged_ = 0;
};

// Raises the soft descriptor limit to the hard one (each connection takes a
// descriptor) and gives the limit now in force.
size_t raise_descriptor_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  rlim_t want = lim.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : lim.rlim_max;
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= want) return lim.rlim_cur == RLIM_INFINITY ? want : lim.rlim_cur;
  rlimit raised = lim;
  raised.rlim_cur = want;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return want;
  spdlog::warn("cannot raise the descriptor limit from {} to {}: {}", lim.rlim_cur, want, std::strerror(errno));
  return lim.rlim_cur;
}

// Ends the process after `limit` whatever its threads are doing; started at
// the stop signal. Committed data is safe (every commit is synced), and what
// was not committed was never acknowledged.
void end_within(std::chrono::milliseconds limit) {
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    static const char kMessage[] = "scribbix-sync: still stopping after the time limit; exiting now\n";
    ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    std::_Exit(0);
  }).detach();
}

// Runs the loop until it stops. A handler that throws is logged and the loop
// goes on: one request or frame must never end the process for everyone.
void run_guarded(asio::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      spdlog::error("network thread: a handler failed: {}", e.what());
    } catch (...) {
      spdlog::error("network thread: a handler failed");
    }
  }
}

// Reads off the storage thread: how many may wait, and how long one may take.
constexpr size_t kMaxQueuedSearches = 32;
constexpr auto kSearchBudget = std::chrono::milliseconds(2000);
constexpr size_t kMaxQueuedPublicReads = 16;
constexpr auto kPublicReadBudget = std::chrono::milliseconds(5000);

// From the stop signal to the end of the process, at most.
constexpr auto kStopLimit = std::chrono::milliseconds(5000);
// The store is probed this often, and taken for down when a probe fails or
// has waited this long.
constexpr int64_t kStoreProbeMs = 2000;
constexpr int64_t kStoreStallMs = 10000;

}  // namespace

int run_service(const Config& config) {
  spdlog::set_level(spdlog::level::from_str(config.log_level));
  const size_t descriptors = raise_descriptor_limit();
  // Files, the database and the loop's own need a reserve of descriptors.
  const size_t auto_cap = descriptors > 256 ? descriptors - 128 : descriptors / 2;
  ConnectionLimits limits(config.max_connections ? config.max_connections : auto_cap,
                          config.max_connections_per_address);
  InflightBudget budget(config.inflight_budget_mib << 20);
  std::error_code fs_ec;
  std::filesystem::create_directories(config.data_dir, fs_ec);
  if (fs_ec) {
    spdlog::error("cannot create data folder {}: {}", config.data_dir, fs_ec.message());
    return 1;
  }
  const std::string db_path = (std::filesystem::path(config.data_dir) / "scribbix.db").string();
  std::unique_ptr<Store> store, search_store, public_store;
  try {
    if (!config.db.empty()) {
      store = open_postgres_store(config.db);
      search_store = open_postgres_reader(config.db);
      public_store = open_postgres_reader(config.db);
    } else {
      store = open_sqlite_store(db_path);
      search_store = open_sqlite_reader(db_path);
      public_store = open_sqlite_reader(db_path);
    }
  } catch (const std::exception& e) {
    spdlog::error("cannot open the database: {}", e.what());
    return 1;
  }

  // The store's health as /healthz reports it, from a small job sent now
  // and then: the answer never waits behind the storage queue.
  struct StoreProbe {
    bool ok = true;
    int64_t pending_since = 0;
  } probe;

  // Held by pointer so that it can be destroyed first at the end: pending
  // handlers keep connections alive, and those point at the App below.
  auto ioc_holder = std::make_unique<asio::io_context>(1);
  asio::io_context& ioc = *ioc_holder;
  AsioLoop loop(ioc);
  StorageThread storage(std::move(store), [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
  WorkerPool workers(2);
  auto post = [&loop](std::function<void()> fn) { loop.post(std::move(fn)); };
  ReaderThread search_reader(std::move(search_store), post, kMaxQueuedSearches, kSearchBudget);
  ReaderThread public_reader(std::move(public_store), post, kMaxQueuedPublicReads, kPublicReadBudget);
  TokenPolicy policy;
  policy.project_id = config.firebase_project;
  policy.emulator = !config.auth_emulator_host.empty();
  Authenticator auth(loop, workers, policy, [source = config.firebase_keys] { return fetch_keys(source); });
  Metrics metrics;
  App app(config, loop, storage, workers, auth, metrics, search_reader, public_reader);
  app.set_answer_budget(&budget);

  std::function<void()> probe_store = [&] {
    if (!probe.pending_since) {
      probe.pending_since = now_ms();
      storage.submit(
          [&probe](Store& s) -> StorageThread::Completion {
            s.note("-");
            return [&probe] {
              probe.ok = true;
              probe.pending_since = 0;
            };
          },
          [&probe] {
            probe.ok = false;
            probe.pending_since = 0;
          });
    }
    loop.after(kStoreProbeMs, probe_store);
  };
  probe_store();
  std::unique_ptr<Relay> relay;
  if (!config.relay.empty()) {
    relay = std::make_unique<Relay>(config.relay, config.node_id, loop);
    relay->set_handler([&app](const RelayMessage& m) {
      if (m.channel == 'n') app.note_hub().relay_message(m);
      if (m.channel == 'w') app.hub().relay_message(m);
    });
    relay->set_catch_up([&app](const std::string& lost_node) {
      app.note_hub().catch_up(lost_node);
      app.hub().catch_up(lost_node);
    });
    app.note_hub().set_relay(relay.get());
    app.hub().set_relay(relay.get());
    relay->start();
  }
  app.set_health(
      [&probe] { return probe.ok && (!probe.pending_since || now_ms() - probe.pending_since < kStoreStallMs); },
      relay.get());

  std::shared_ptr<Listener> listener;
  try {
    auto address = asio::ip::make_address(config.listen_host);
    listener = std::make_shared<Listener>(ioc, tcp::endpoint(address, config.listen_port), app, config, limits, budget);
  } catch (const std::exception& e) {
    spdlog::error("cannot listen on {}:{}: {}", config.listen_host, config.listen_port, e.what());
    return 1;
  }
  listener->start();
  auto ep = listener->local_endpoint();
  spdlog::info("scribbix-sync listening on http://{}:{} (data in {}{}{}{})", ep.address().to_string(), ep.port(),
               config.data_dir, config.db.empty() ? "" : " and the PostgreSQL database of --db",
               config.static_dir.empty() ? "" : ", serving ", config.static_dir);
  spdlog::info("node id {}", config.node_id);
  if (policy.emulator)
    spdlog::warn("FIREBASE_AUTH_EMULATOR_HOST is set: unsigned emulator tokens are accepted");

  // Answered operation ids are kept for a month: far longer than any client
  // keeps an unacknowledged operation.
  std::function<void()> prune = [&] {
    storage.submit(
        [](Store& s) -> StorageThread::Completion {
          s.prune_op_records(now_ms() - int64_t{30} * 24 * 3600 * 1000);
          return [] {};
        },
        nullptr);
    loop.after(3600 * 1000, prune);
  };
  prune();

  {
    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int sig) {
      spdlog::info("signal {}: stopping", sig);
      end_within(kStopLimit);
      listener->stop();
      app.close_sockets_for_shutdown();
      loop.after(300, [&ioc] { ioc.stop(); });
    });
    run_guarded(ioc);
  }
  // Its threads post to the loop: they end before the loop goes.
  if (relay) {
    relay->stop();
    app.note_hub().set_relay(nullptr);
    app.hub().set_relay(nullptr);
    relay.reset();
  }
  // Queued storage work still commits for a while; nothing it posts back
  // runs any more.
  bool readers_stopped = search_reader.stop_within(std::chrono::milliseconds(500)) &&
                         public_reader.stop_within(std::chrono::milliseconds(500));
  if (!readers_stopped || !storage.stop_within(std::chrono::seconds(2)) ||
      !workers.stop_within(std::chrono::seconds(1))) {
    spdlog::warn("stopping: work still running; exiting without it (committed data is kept)");
    spdlog::shutdown();
    std::_Exit(0);
  }
  listener.reset();
  ioc_holder.reset();
  spdlog::info("stopped");
  return 0;
}

}  // namespace scribbix::service
