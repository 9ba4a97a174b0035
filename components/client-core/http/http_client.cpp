#include "client-core/http/http_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/stored_handler.hpp"
#include "client-core/http/curl_url.hpp"
#include "client-core/http/root_certificates.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core::http {

namespace asio = boost::asio;
using Strand = asio::strand<asio::any_io_executor>;

namespace {

// ---------------------------------------------------------------------------
// Small helpers

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

Error failure(HttpFailureKind kind, std::string text, std::optional<std::errc> io = std::nullopt,
              bool eof = false) {
  return Error(std::move(text)).with_payload(HttpFailure{kind, io, eof});
}

Error cancelled_error() {
  return failure(HttpFailureKind::cancelled, "request cancelled", std::errc::operation_canceled);
}

// `location` resolved against `base`; none when it does not parse.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  CurlUrl url = parse_url(base);
  if (!url) return std::nullopt;
  if (!apply_url(url.get(), location) &&
      !apply_url(url.get(), location, CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE)) {
    return std::nullopt;
  }
  return url_part(url.get(), CURLUPART_URL);
}

// Scheme, host and port (with the scheme's default) of an address.
std::optional<std::tuple<std::string, std::string, std::string>> origin_of(
    const std::string& text) {
  CurlUrl url = parse_url(text);
  if (!url) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return std::tuple{*scheme, *host, *port};
}

bool is_redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void remove_headers(std::vector<HttpHeader>& headers,
                    std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const HttpHeader& h) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
      return text::equals_ignore_ascii_case(h.name, n);
    });
  });
}

// ---------------------------------------------------------------------------
// Trusted roots

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

// Adds every certificate of `pem`; the number added.
int add_pem_certificates(X509_STORE* store, std::string_view pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return 0;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  BIO_free(bio);
  return added;
}

StorePtr builtin_store() {
  StorePtr store(X509_STORE_new());
  if (!store) {
    std::fputs("vantrell: cannot allocate the certificate store\n", stderr);
    std::abort();
  }
  for (std::string_view pem : builtin_root_certificates()) {
    // Fixed data of the build: a certificate that does not read is a defect
    // of the build, not of any input.
    if (add_pem_certificates(store.get(), pem) != 1) {
      std::fputs("vantrell: a compiled-in root certificate does not read\n", stderr);
      std::abort();
    }
  }
  return store;
}

// The store for `roots`, with its own reference for the caller.
Result<X509_STORE*> trust_store(const TrustedRoots& roots) {
  if (!roots.platform_store && roots.extra_pem.empty()) {
    // Shared by every client that trusts the compiled-in roots alone.
    static X509_STORE* const shared = builtin_store().release();
    X509_STORE_up_ref(shared);
    return shared;
  }
  StorePtr store = builtin_store();
  if (roots.platform_store) {
    X509_STORE_set_default_paths(store.get());
    ERR_clear_error();
  }
  if (!roots.extra_pem.empty() && add_pem_certificates(store.get(), roots.extra_pem) == 0) {
    return std::unexpected(failure(HttpFailureKind::build, "附加根证书无效"));
  }
  return store.release();
}

CURLcode on_ssl_context(CURL*, void* ssl_context, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  // Only the roots of this client: the store curl filled from its own
  // defaults is replaced, never merged.
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
  return CURLE_OK;
}

void ensure_curl() {
  static const bool ready = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)ready;
}

}  // namespace

const HttpFailure* http_failure(const Error& error) {
  return error.payload<HttpFailure>();
}

// ---------------------------------------------------------------------------
// Redirect policies and proxies

RedirectPolicy follow_no_redirects() {
  return [](const RedirectStep&) { return RedirectDecision::stop(); };
}

RedirectPolicy follow_redirects_up_to(unsigned limit) {
  return [limit](const RedirectStep& step) {
    if (step.followed >= limit) return RedirectDecision::fail("too many redirects");
    return RedirectDecision::follow();
  };
}

Result<void> set_proxy(HttpClientConfig& config, std::optional<std::string> proxy) {
  if (proxy) {
    CurlUrl url = parse_url(*proxy);
    std::optional<std::string> scheme = url ? url_part(url.get(), CURLUPART_SCHEME) : std::nullopt;
    std::optional<std::string> host = url ? url_part(url.get(), CURLUPART_HOST) : std::nullopt;
    static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                                    "socks4a", "socks5", "socks5h"};
    bool known = scheme &&
                 std::find(std::begin(kSchemes), std::end(kSchemes), *scheme) != std::end(kSchemes);
    if (!known || !host || host->empty()) {
      return std::unexpected(failure(HttpFailureKind::build, "代理地址无效"));
    }
  }
  config.proxy = std::move(proxy);
  return {};
}

// ---------------------------------------------------------------------------
// The client's shared state: the multi handle and everything curl watches.

struct SocketWatch {
  SocketWatch(const Strand& strand, int fd, curl_socket_t socket)
      : descriptor(strand, fd), socket(socket) {}
  // A duplicate of curl's socket, so that closing ours never closes curl's.
  asio::posix::stream_descriptor descriptor;
  curl_socket_t socket;
  int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
  bool reading = false;
  bool writing = false;
  bool closed = false;
};

struct HttpClient::Core : std::enable_shared_from_this<HttpClient::Core> {
  HttpClientConfig config;
  X509_STORE* store = nullptr;
  CURLM* multi = nullptr;

  std::mutex bind_mutex;
  std::optional<Strand> strand;
  std::unique_ptr<asio::steady_timer> timer;
  bool closing = false;

  // Strand only:
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets;
  // The transfers on the multi handle. Each removes itself before it goes.
  std::unordered_map<CURL*, HttpResponse::Transfer*> transfers;

  ~Core();

  Strand bind(const asio::any_io_executor& executor) {
    std::lock_guard lock(bind_mutex);
    if (!strand) {
      strand.emplace(asio::make_strand(executor));
      timer = std::make_unique<asio::steady_timer>(*strand);
    }
    return *strand;
  }

  void arm(const std::shared_ptr<SocketWatch>& watch);
  void on_ready(const std::shared_ptr<SocketWatch>& watch, int select);
  void forget_socket(curl_socket_t socket);
  void socket_action(curl_socket_t socket, int select);
  void collect_finished();
  void add(const std::shared_ptr<HttpResponse::Transfer>& transfer);
  void remove(const std::shared_ptr<HttpResponse::Transfer>& transfer);
};

// One request on the wire. Fields below `mutex` are shared between curl's
// callbacks (on the strand) and the response's reader (any thread).
struct HttpResponse::Transfer {
  std::shared_ptr<HttpClient::Core> core;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::string url;
  bool in_multi = false;  // strand only

  std::mutex mutex;
  // The head being read.
  unsigned status = 0;
  std::vector<HttpHeader> headers;
  bool head_done = false;
  detail::StoredHandler<Result<Head>> head_waiter;
  // The body.
  std::string chunk;
  bool chunk_ready = false;
  bool paused = false;
  bool finished = false;
  std::optional<Error> outcome;  // the failure, when finished with one
  detail::StoredHandler<bool> readable_waiter;
  std::uint64_t readable_generation = 0;

  ~Transfer() {
    // Normally the strand took it off the multi handle already; this is the
    // io_context going away with the removal still queued.
    if (in_multi) {
      core->closing = true;  // nothing is watched or timed any more
      core->transfers.erase(easy);
      curl_multi_remove_handle(core->multi, easy);
    }
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(header_list);
  }

  Head make_head();
  void finish(CURLcode code);
  void cancel_head();
  void cancel_readable(std::uint64_t generation);
};

namespace {

Error curl_error(CURLcode code, const char* buffer, bool head_done, bool proxied, long os_errno) {
  std::string detail = buffer && *buffer ? std::string(buffer) : curl_easy_strerror(code);
  std::optional<std::errc> io;
  if (os_errno != 0) io = static_cast<std::errc>(os_errno);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return failure(HttpFailureKind::timeout, "operation timed out: " + detail,
                     std::errc::timed_out);
    case CURLE_COULDNT_RESOLVE_HOST:
      return failure(HttpFailureKind::dns, "dns error: " + detail, io);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return failure(HttpFailureKind::proxy, "proxy error: " + detail, io);
    case CURLE_COULDNT_CONNECT:
      // With a proxy, the only connection made is the one to the proxy, and
      // a refused tunnel reads the same.
      if (proxied) return failure(HttpFailureKind::proxy, "proxy connect error: " + detail, io);
      return failure(HttpFailureKind::connect, "connect error: " + detail, io);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return failure(HttpFailureKind::certificate, "certificate verify failed: " + detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      return failure(HttpFailureKind::tls, "tls handshake error: " + detail);
    case CURLE_GOT_NOTHING:
      return failure(head_done ? HttpFailureKind::body : HttpFailureKind::request,
                     "connection closed before message completed: " + detail, std::nullopt, true);
    case CURLE_PARTIAL_FILE:
      return failure(HttpFailureKind::body, "error reading a body from connection: " + detail,
                     std::nullopt, true);
    case CURLE_RECV_ERROR:
      return failure(
          head_done ? HttpFailureKind::body : HttpFailureKind::request,
          (head_done ? "error reading a body from connection: " : "connection error: ") + detail,
          io ? io : std::optional<std::errc>(std::errc::connection_reset));
    case CURLE_SEND_ERROR:
      return failure(head_done ? HttpFailureKind::body : HttpFailureKind::request,
                     "connection error: " + detail,
                     io ? io : std::optional<std::errc>(std::errc::broken_pipe));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return failure(HttpFailureKind::build, "builder error: " + detail);
    default:
      return failure(
          head_done ? HttpFailureKind::body : HttpFailureKind::request,
          (head_done ? "error reading a body from connection: " : "error sending request: ") +
              detail,
          io);
  }
}

// curl's callbacks --------------------------------------------------------

int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto* core = static_cast<HttpClient::Core*>(user);
  if (core->closing) return 0;
  if (what == CURL_POLL_REMOVE) {
    core->forget_socket(socket);
    return 0;
  }
  auto& watch = core->sockets[socket];
  if (!watch) {
    int fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      core->sockets.erase(socket);
      return -1;
    }
    try {
      watch = std::make_shared<SocketWatch>(*core->strand, fd, socket);
    } catch (...) {
      ::close(fd);
      core->sockets.erase(socket);
      return -1;
    }
  }
  watch->wanted = what;
  core->arm(watch);
  return 0;
}

int on_timer(CURLM*, long timeout_ms, void* user) {
  auto* core = static_cast<HttpClient::Core*>(user);
  if (core->closing || !core->timer) return 0;
  core->timer->cancel();
  if (timeout_ms < 0) return 0;
  core->timer->expires_after(std::chrono::milliseconds(timeout_ms));
  core->timer->async_wait([weak = core->weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    if (auto c = weak.lock()) c->socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpResponse::Transfer*>(user);
  std::size_t length = size * count;
  std::string_view line(data, length);
  std::lock_guard lock(t->mutex);
  if (t->head_done) return length;  // trailers
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
    t->status = 0;
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t->status);
    }
    return length;
  }
  std::string_view content = line;
  while (!content.empty() && (content.back() == '\r' || content.back() == '\n'))
    content.remove_suffix(1);
  if (content.empty()) {
    if (t->status >= 100 && t->status < 200) return length;  // an interim answer
    t->head_done = true;
    if (t->head_waiter) t->head_waiter.complete(t->make_head());
    return length;
  }
  if ((content.front() == ' ' || content.front() == '\t') && !t->headers.empty()) {
    t->headers.back().value += ' ';
    t->headers.back().value += trim_blanks(content);
    return length;
  }
  std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  t->headers.push_back({std::string(trim_blanks(content.substr(0, colon))),
                        std::string(trim_blanks(content.substr(colon + 1)))});
  return length;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpResponse::Transfer*>(user);
  std::size_t length = size * count;
  std::lock_guard lock(t->mutex);
  if (t->chunk_ready) {
    // The reader has not taken the last chunk yet: hold the transfer until
    // it does (curl keeps these bytes and hands them over again).
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->chunk.assign(data, length);
  t->chunk_ready = true;
  if (t->readable_waiter) t->readable_waiter.complete(true);
  return length;
}

std::optional<std::uint64_t> declared_length(const std::vector<HttpHeader>& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& h : headers) {
    if (text::equals_ignore_ascii_case(h.name, "transfer-encoding")) return std::nullopt;
    if (!text::equals_ignore_ascii_case(h.name, "content-length")) continue;
    std::uint64_t value = 0;
    const char* end = h.value.data() + h.value.size();
    auto [p, ec] = std::from_chars(h.value.data(), end, value);
    if (ec == std::errc() && p == end && !h.value.empty()) length = value;
  }
  return length;
}

}  // namespace

HttpResponse::Head HttpResponse::Transfer::make_head() {
  Head head;
  head.status = status;
  head.url = url;
  head.headers = headers;
  head.content_length = declared_length(headers);
  char* text = nullptr;
  long port = 0;
  if (curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &text) == CURLE_OK && text)
    head.connection.local_ip = text;
  if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port) == CURLE_OK)
    head.connection.local_port = static_cast<std::uint16_t>(port);
  text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &text) == CURLE_OK && text)
    head.connection.remote_ip = text;
  if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK)
    head.connection.remote_port = static_cast<std::uint16_t>(port);
  return head;
}

void HttpResponse::Transfer::finish(CURLcode code) {
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  std::lock_guard lock(mutex);
  finished = true;
  if (code != CURLE_OK) {
    outcome = curl_error(code, error_buffer, head_done, core->config.proxy.has_value(), os_errno);
  } else if (!head_done) {
    outcome = failure(HttpFailureKind::request, "connection closed before message completed",
                      std::nullopt, true);
  }
  if (head_waiter) head_waiter.complete(std::unexpected(*outcome));
  if (readable_waiter) readable_waiter.complete(true);
}

void HttpResponse::Transfer::cancel_head() {
  std::lock_guard lock(mutex);
  if (head_waiter) head_waiter.complete(std::unexpected(cancelled_error()));
}

void HttpResponse::Transfer::cancel_readable(std::uint64_t generation) {
  std::lock_guard lock(mutex);
  if (readable_waiter && readable_generation == generation) readable_waiter.complete(false);
}

// ---------------------------------------------------------------------------

HttpClient::Core::~Core() {
  closing = true;
  if (multi) {
    // Pooled connections are closed here; nothing is watched any more.
    for (auto& [socket, watch] : sockets) {
      watch->closed = true;
      boost::system::error_code ignored;
      watch->descriptor.close(ignored);
    }
    sockets.clear();
    curl_multi_cleanup(multi);
  }
  if (store) X509_STORE_free(store);
}

void HttpClient::Core::arm(const std::shared_ptr<SocketWatch>& watch) {
  if (watch->closed) return;
  auto weak = weak_from_this();
  if ((watch->wanted & CURL_POLL_IN) && !watch->reading) {
    watch->reading = true;
    watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 [weak, watch](const boost::system::error_code& ec) {
                                   auto core = weak.lock();
                                   if (!core) return;
                                   watch->reading = false;
                                   if (ec == asio::error::operation_aborted) return;
                                   core->on_ready(watch, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN);
                                 });
  }
  if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) {
    watch->writing = true;
    watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                 [weak, watch](const boost::system::error_code& ec) {
                                   auto core = weak.lock();
                                   if (!core) return;
                                   watch->writing = false;
                                   if (ec == asio::error::operation_aborted) return;
                                   core->on_ready(watch, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT);
                                 });
  }
  // The reactor reports changes of readiness only: a socket that became
  // ready before its wait was queued would never be reported. Look once now.
  pollfd p{watch->descriptor.native_handle(), 0, 0};
  if (watch->wanted & CURL_POLL_IN) p.events |= POLLIN;
  if (watch->wanted & CURL_POLL_OUT) p.events |= POLLOUT;
  if (p.events && ::poll(&p, 1, 0) > 0) {
    int select = 0;
    if (p.revents & (POLLIN | POLLHUP)) select |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) select |= CURL_CSELECT_OUT;
    if (p.revents & (POLLERR | POLLNVAL)) select |= CURL_CSELECT_ERR;
    if (select) {
      asio::post(*strand, [weak, watch, select] {
        if (auto core = weak.lock()) core->on_ready(watch, select);
      });
    }
  }
}

void HttpClient::Core::on_ready(const std::shared_ptr<SocketWatch>& watch, int select) {
  if (watch->closed || closing) return;
  int still_wanted = select & CURL_CSELECT_ERR;
  if ((select & CURL_CSELECT_IN) && (watch->wanted & CURL_POLL_IN)) still_wanted |= CURL_CSELECT_IN;
  if ((select & CURL_CSELECT_OUT) && (watch->wanted & CURL_POLL_OUT))
    still_wanted |= CURL_CSELECT_OUT;
  if (!still_wanted) return;
  socket_action(watch->socket, still_wanted);
  if (!watch->closed) arm(watch);
}

void HttpClient::Core::forget_socket(curl_socket_t socket) {
  auto it = sockets.find(socket);
  if (it == sockets.end()) return;
  it->second->closed = true;
  boost::system::error_code ignored;
  it->second->descriptor.close(ignored);
  sockets.erase(it);
}

void HttpClient::Core::socket_action(curl_socket_t socket, int select) {
  if (closing) return;
  int running = 0;
  curl_multi_socket_action(multi, socket, select, &running);
  collect_finished();
}

void HttpClient::Core::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    CURLcode code = message->data.result;
    auto it = transfers.find(easy);
    if (it == transfers.end()) continue;
    HttpResponse::Transfer* transfer = it->second;
    transfers.erase(it);
    curl_multi_remove_handle(multi, easy);
    transfer->in_multi = false;
    transfer->finish(code);
  }
}

void HttpClient::Core::add(const std::shared_ptr<HttpResponse::Transfer>& transfer) {
  if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
    transfer->finish(CURLE_FAILED_INIT);
    return;
  }
  transfer->in_multi = true;
  transfers.emplace(transfer->easy, transfer.get());
}

void HttpClient::Core::remove(const std::shared_ptr<HttpResponse::Transfer>& transfer) {
  if (!transfer->in_multi) return;
  transfers.erase(transfer->easy);
  curl_multi_remove_handle(multi, transfer->easy);
  transfer->in_multi = false;
  collect_finished();
}

namespace {

// Ends a transfer from any thread: off the multi handle on the strand; the
// easy handle goes with the last reference.
void release_transfer(std::shared_ptr<HttpResponse::Transfer> transfer) {
  if (!transfer) return;
  auto core = transfer->core;
  std::optional<Strand> strand;
  {
    std::lock_guard lock(core->bind_mutex);
    strand = core->strand;
  }
  if (!strand) return;
  asio::post(*strand, [transfer = std::move(transfer)] { transfer->core->remove(transfer); });
}

// Owns a transfer for the request path and releases it unless handed on.
struct TransferGuard {
  std::shared_ptr<HttpResponse::Transfer> transfer;
  ~TransferGuard() { release_transfer(std::move(transfer)); }
};

Result<std::shared_ptr<HttpResponse::Transfer>> make_transfer(
    const std::shared_ptr<HttpClient::Core>& core, const HttpRequest& request) {
  auto t = std::make_shared<HttpResponse::Transfer>();
  t->core = core;
  t->url = request.url;
  t->easy = curl_easy_init();
  if (!t->easy) return std::unexpected(failure(HttpFailureKind::build, "builder error: no handle"));
  const HttpClientConfig& config = core->config;
  CURL* e = t->easy;
  auto ms = [](std::chrono::milliseconds d) { return static_cast<long>(d.count()); };

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(e, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PRIVATE, t.get());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, t->error_buffer);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, t.get());
  set(CURLOPT_WRITEFUNCTION, &on_write);
  set(CURLOPT_WRITEDATA, t.get());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  // Never a proxy from the environment: the route's proxy, or explicitly none.
  set(CURLOPT_PROXY, config.proxy ? config.proxy->c_str() : "");
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Trust: no file or directory of curl's defaults; the client's own store.
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
  set(CURLOPT_SSL_CTX_DATA, core->store);
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
  set(CURLOPT_SSLVERSION,
      static_cast<long>(config.min_tls == TlsFloor::tls1_3 ? CURL_SSLVERSION_TLSv1_3
                                                           : CURL_SSLVERSION_TLSv1_2));
  if (config.connect_timeout.count() > 0)
    set(CURLOPT_CONNECTTIMEOUT_MS, ms(config.connect_timeout));
  if (config.total_timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, ms(config.total_timeout));
  if (config.read_timeout.count() > 0) {
    // Less than one byte a second over the period: nothing arrives. A
    // transfer paused for its reader is not checked.
    long seconds = std::max<long>(1, static_cast<long>((config.read_timeout.count() + 999) / 1000));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, seconds);
  }
  set(CURLOPT_MAXAGE_CONN, static_cast<long>(config.pool_idle_timeout.count()));
  if (!config.user_agent.empty()) set(CURLOPT_USERAGENT, config.user_agent.c_str());

  if (request.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST") {
      set(CURLOPT_POST, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  }
  for (const auto& h : request.headers) {
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* next = curl_slist_append(t->header_list, line.c_str());
    if (!next) return std::unexpected(failure(HttpFailureKind::build, "builder error: headers"));
    t->header_list = next;
  }
  if (t->header_list) set(CURLOPT_HTTPHEADER, t->header_list);
  if (rc != CURLE_OK) {
    return std::unexpected(
        failure(HttpFailureKind::build, std::string("builder error: ") + curl_easy_strerror(rc)));
  }
  return t;
}

struct StartInitiation {
  std::shared_ptr<HttpResponse::Transfer> transfer;
  Strand strand;

  template <class Handler>
  void operator()(Handler&& handler) const {
    auto slot = asio::get_associated_cancellation_slot(handler);
    {
      std::lock_guard lock(transfer->mutex);
      transfer->head_waiter =
          detail::StoredHandler<Result<HttpResponse::Head>>(std::forward<Handler>(handler));
    }
    if (slot.is_connected()) {
      std::weak_ptr<HttpResponse::Transfer> weak = transfer;
      slot.assign([weak](asio::cancellation_type) {
        if (auto t = weak.lock()) t->cancel_head();
      });
    }
    asio::post(strand, [t = transfer] { t->core->add(t); });
  }
};

struct ReadableInitiation {
  std::shared_ptr<HttpResponse::Transfer> transfer;

  template <class Handler>
  void operator()(Handler&& handler) const {
    auto slot = asio::get_associated_cancellation_slot(handler);
    detail::StoredHandler<bool> stored(std::forward<Handler>(handler));
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(transfer->mutex);
      if (transfer->chunk_ready || transfer->finished) {
        stored.complete(true);
        return;
      }
      transfer->readable_waiter = std::move(stored);
      generation = ++transfer->readable_generation;
    }
    if (slot.is_connected()) {
      std::weak_ptr<HttpResponse::Transfer> weak = transfer;
      slot.assign([weak, generation](asio::cancellation_type) {
        if (auto t = weak.lock()) t->cancel_readable(generation);
      });
    }
  }
};

Task<Result<HttpResponse>> send_once(std::shared_ptr<HttpClient::Core> core, HttpRequest request) {
  auto executor = co_await asio::this_coro::executor;
  Strand strand = core->bind(executor);
  auto made = make_transfer(core, request);
  if (!made) co_return std::unexpected(std::move(made.error()));
  TransferGuard guard{std::move(*made)};
  // Named rather than a temporary of the co_await expression: g++ 12 may
  // destroy such temporaries twice.
  StartInitiation start{guard.transfer, strand};
  Result<HttpResponse::Head> head =
      co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                    void(Result<HttpResponse::Head>)>(start, asio::use_awaitable);
  if (!head) co_return std::unexpected(std::move(head.error()));
  Result<HttpResponse> response(std::in_place, std::move(guard.transfer), std::move(*head));
  co_return std::move(response);
}

}  // namespace

// ---------------------------------------------------------------------------

HttpResponse::HttpResponse() = default;
HttpResponse::HttpResponse(std::shared_ptr<Transfer> transfer, Head head)
    : transfer_(std::move(transfer)), head_(std::move(head)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    release_transfer(std::move(transfer_));
    transfer_ = std::move(other.transfer_);
    head_ = std::move(other.head_);
  }
  return *this;
}
HttpResponse::~HttpResponse() {
  release_transfer(std::move(transfer_));
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : head_.headers) {
    if (text::equals_ignore_ascii_case(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

Task<void> HttpResponse::wait_readable() {
  if (!transfer_) co_return;
  ReadableInitiation initiation{transfer_};  // named: see send_once
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(initiation,
                                                                           asio::use_awaitable);
}

Result<std::optional<std::string>> HttpResponse::take_chunk() {
  if (!transfer_) return std::optional<std::string>();
  Transfer& t = *transfer_;
  std::unique_lock lock(t.mutex);
  if (t.chunk_ready) {
    std::string chunk = std::move(t.chunk);
    t.chunk.clear();
    t.chunk_ready = false;
    if (t.paused) {
      t.paused = false;
      lock.unlock();
      std::optional<Strand> strand;
      {
        std::lock_guard bind(t.core->bind_mutex);
        strand = t.core->strand;
      }
      asio::post(*strand, [transfer = transfer_] {
        if (transfer->in_multi) {
          curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
          transfer->core->collect_finished();
        }
      });
    }
    return std::optional<std::string>(std::move(chunk));
  }
  if (t.finished) {
    if (t.outcome) return std::unexpected(*t.outcome);
    return std::optional<std::string>();
  }
  return std::unexpected(Error("response body read before it was ready"));
}

Task<Result<std::optional<std::string>>> HttpResponse::next_chunk() {
  co_await wait_readable();
  co_return take_chunk();
}

// ---------------------------------------------------------------------------

Result<HttpClient> HttpClient::build(HttpClientConfig config) {
  ensure_curl();
  auto store = trust_store(config.roots);
  if (!store) return std::unexpected(std::move(store.error()));
  auto core = std::make_shared<Core>();
  core->store = *store;
  if (!config.redirects) config.redirects = follow_redirects_up_to(10);
  core->config = std::move(config);
  core->multi = curl_multi_init();
  if (!core->multi)
    return std::unexpected(failure(HttpFailureKind::build, "builder error: no multi handle"));
  // Without its socket and timer callbacks the multi handle would never
  // drive a transfer: every request would hang.
  if (curl_multi_setopt(core->multi, CURLMOPT_SOCKETFUNCTION, &on_socket) != CURLM_OK ||
      curl_multi_setopt(core->multi, CURLMOPT_SOCKETDATA, core.get()) != CURLM_OK ||
      curl_multi_setopt(core->multi, CURLMOPT_TIMERFUNCTION, &on_timer) != CURLM_OK ||
      curl_multi_setopt(core->multi, CURLMOPT_TIMERDATA, core.get()) != CURLM_OK)
    return std::unexpected(
        failure(HttpFailureKind::build, "builder error: multi handle refused its callbacks"));
  if (core->config.max_idle_connections > 0 &&
      curl_multi_setopt(core->multi, CURLMOPT_MAXCONNECTS,
                        static_cast<long>(core->config.max_idle_connections)) != CURLM_OK)
    return std::unexpected(
        failure(HttpFailureKind::build, "builder error: connection cache size refused"));
  HttpClient client;
  client.core_ = std::move(core);
  return client;
}

const HttpClientConfig& HttpClient::config() const {
  return core_->config;
}

bool HttpClient::shares_pool_with(const HttpClient& other) const {
  return core_ == other.core_;
}

Task<Result<HttpResponse>> HttpClient::send(HttpRequest request) const {
  std::shared_ptr<Core> core = core_;
  unsigned followed = 0;
  for (;;) {
    Result<HttpResponse> response = co_await send_once(core, request);
    if (!response) co_return std::move(response);
    unsigned status = response->status();
    std::optional<std::string_view> location = response->header("location");
    if (!is_redirect_status(status) || !location) co_return std::move(response);
    std::optional<std::string> target = resolve_location(request.url, *location);
    if (!target) co_return std::move(response);
    RedirectDecision decision =
        core->config.redirects(RedirectStep{followed, status, request.url, *target});
    if (decision.action == RedirectDecision::Action::stop) co_return std::move(response);
    if (decision.action == RedirectDecision::Action::fail) {
      co_return std::unexpected(failure(HttpFailureKind::redirect, decision.message));
    }
    auto next_origin = origin_of(*target);
    if (!next_origin ||
        (std::get<0>(*next_origin) != "http" && std::get<0>(*next_origin) != "https")) {
      co_return std::unexpected(
          failure(HttpFailureKind::redirect, "redirect to an address that is not http or https"));
    }
    ++followed;
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.clear();
      remove_headers(request.headers, {"content-type", "content-length"});
    }
    if (origin_of(request.url) != next_origin) {
      remove_headers(request.headers,
                     {"authorization", "cookie", "proxy-authorization", "www-authenticate"});
    }
    request.url = std::move(*target);
  }
}

}  // namespace vantrell::core::http
