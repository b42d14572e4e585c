// Fetching Google's token certificates. Runs on a worker thread with its own
// small io_context, so the network thread never waits for it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <fstream>
#include <regex>
#include <sstream>

#include "service/authenticator.h"

namespace scribbix::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Applied separately to the connect phase and to the request-response exchange, since the stream's
// deadline is reset before each.
constexpr auto kTimeout = std::chrono::seconds(10);

struct Url {
  bool tls = false;
  std::string host, port, target;
};

std::optional<Url> parse_url(const std::string& s) {
  static const std::regex re(R"(^(https?)://([^/:]+)(?::(\d+))?(/.*)?$)", std::regex::icase);
  std::smatch m;
  if (!std::regex_match(s, m, re)) return std::nullopt;
  Url u;
  // A five-letter scheme can only be https, whatever its case.
  u.tls = m[1].str().size() == 5;
  u.host = m[2].str();
  u.port = m[3].matched ? m[3].str() : (u.tls ? "443" : "80");
  u.target = m[4].matched ? m[4].str() : "/";
  return u;
}

template <class Stream>
KeyFetch exchange(Stream& stream, const Url& url, asio::io_context& ioc) {
  KeyFetch out;
  http::request<http::empty_body> req{http::verb::get, url.target, 11};
  req.set(http::field::host, url.host);
  req.set(http::field::user_agent, "scribbix-sync");
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Bodies over 1 MiB make the read fail with an error.
  parser.body_limit(1 << 20);
  beast::error_code result;
  // The read is started from the write's completion, so run() returns once both finish, one fails
  // or the deadline closes the stream. result holds that outcome.
  http::async_write(stream, req, [&](beast::error_code ec, size_t) {
    if (ec) {
      result = ec;
      return;
    }
    http::async_read(stream, buffer, parser, [&](beast::error_code ec2, size_t) { result = ec2; });
  });
  ioc.run();
  if (result) {
    out.error = result.message();
    return out;
  }
  auto& res = parser.get();
  if (res.result() != http::status::ok) {
    out.error = "status " + std::to_string(res.result_int());
    return out;
  }
  out.ok = true;
  out.body = res.body();
  // A missing Cache-Control header yields an empty string and so a max_age of 0, which the
  // Authenticator replaces with its default lifetime.
  out.max_age = cache_max_age(std::string(res[http::field::cache_control]));
  return out;
}

KeyFetch fetch_url(const Url& url) {
  KeyFetch out;
  asio::io_context ioc;
  beast::error_code ec;
  tcp::resolver resolver(ioc);
  auto endpoints = resolver.resolve(url.host, url.port, ec);
  if (ec) {
    out.error = "resolve " + url.host + ": " + ec.message();
    return out;
  }
  if (!url.tls) {
    beast::tcp_stream stream(ioc);
    stream.expires_after(kTimeout);
    stream.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) { ec = e; });
    ioc.run();
    // run() stops once its work is done; restart lets exchange run the same io_context again.
    ioc.restart();
    if (ec) {
      out.error = "connect: " + ec.message();
      return out;
    }
    stream.expires_after(kTimeout);
    return exchange(stream, url, ioc);
  }
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  // The peer must present a chain trusted by the system store, and the verify callback requires it
  // to name url.host. SNI is set so the server can pick the matching certificate.
  ctx.set_default_verify_paths();
  ctx.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  stream.set_verify_callback(asio::ssl::host_name_verification(url.host));
  if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
    out.error = "cannot set SNI";
    return out;
  }
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(kTimeout);
  tcp_layer.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
    if (e) {
      ec = e;
      return;
    }
    // The handshake is chained after connect, so one run() covers both.
    stream.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e2) { ec = e2; });
  });
  ioc.run();
  ioc.restart();
  if (ec) {
    out.error = "connect: " + ec.message();
    return out;
  }
  tcp_layer.expires_after(kTimeout);
  return exchange(stream, url, ioc);
}

}  // namespace

KeyFetch fetch_keys(const std::string& source) {
  // Anything that is not an http or https URL is read as a local file path.
  if (auto url = parse_url(source)) return fetch_url(*url);
  KeyFetch out;
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    out.error = "cannot read " + source;
    return out;
  }
  std::ostringstream data;
  data << in.rdbuf();
  out.ok = true;
  out.body = data.str();
  out.max_age = 300;  // a file is read again every five minutes
  return out;
}

}  // namespace scribbix::service
