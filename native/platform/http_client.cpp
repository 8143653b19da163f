#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

// libcurl's objects, each freed by its own function.
template <auto free_function>
struct CurlFree {
  template <typename T>
  void operator()(T* object) const {
    free_function(object);
  }
};
using Slist = std::unique_ptr<curl_slist, CurlFree<curl_slist_free_all>>;
using Easy = std::unique_ptr<CURL, CurlFree<curl_easy_cleanup>>;
using Url = std::unique_ptr<CURLU, CurlFree<curl_url_cleanup>>;
using CurlText = std::unique_ptr<char, CurlFree<curl_free>>;

// Characters that a URL cannot carry literally are percent-encoded, byte by byte; everything
// else, "%" included, goes out as the caller wrote it. Ours, not libcurl's: its URL parser
// refuses spaces and control characters where we encode them, and keeps bytes above 0x7F raw.
std::string encode_url(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == ':') return false;
  }
  return true;
}

struct ParsedUrl {
  Url url;
  bool secure = false;  // https
};

// The address parsed by libcurl's URL parser, when it is an http or https one.
std::variant<ParsedUrl, std::string> parse_url(std::string_view written) {
  Url url(curl_url());
  if (!url) return std::string("out of memory");
  const std::string encoded = encode_url(written);
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, encoded.c_str(), 0)) {
    return std::string("not an address: ") + curl_url_strerror(code);
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
    return std::string("an address without a scheme");
  }
  const CurlText owned(scheme);
  const bool secure = strcmp(scheme, "https") == 0;
  if (!secure && strcmp(scheme, "http") != 0) return std::string("not an http or https address");
  return ParsedUrl{std::move(url), secure};
}

// What the callbacks collect for one transfer.
struct Received {
  HttpHeaders headers;
  std::string body;
  size_t max_body = 0;
  bool too_large = false;
  const std::function<bool()>* cancelled = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new header block: an interim 1xx answer or a redirect is followed by the real one.
    received.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    received.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& received = *static_cast<Received*>(user);
  const size_t length = size * count;
  // A chunked answer announces no length: stop as soon as it passes the limit, before holding
  // more of it. Returning less than was given makes libcurl end the transfer.
  if (length > received.max_body - received.body.size()) {
    received.too_large = true;
    return 0;
  }
  received.body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& received = *static_cast<Received*>(user);
  return (*received.cancelled)() ? 1 : 0;
}

}  // namespace

bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// The share handle (connections, DNS answers, TLS sessions) with its locks, and the idle easy
// handles kept for the next transfers.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex idle_lock;
  std::vector<Easy> idle;

  ~Shared() {
    idle.clear();  // easy handles first: they still point at the share
    if (share) curl_share_cleanup(share);
  }

  Easy take() {
    {
      std::lock_guard guard(idle_lock);
      if (!idle.empty()) {
        Easy easy = std::move(idle.back());
        idle.pop_back();
        curl_easy_reset(easy.get());
        return easy;
      }
    }
    return Easy(curl_easy_init());
  }

  void give_back(Easy easy) {
    std::lock_guard guard(idle_lock);
    if (idle.size() < 16) idle.push_back(std::move(easy));
  }
};

std::variant<std::shared_ptr<HttpClient>, std::string> HttpClient::create(HttpSettings settings) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) {
    return std::string("libcurl could not start: ") + curl_easy_strerror(global);
  }
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return std::string("libcurl could not make a share handle");
  const auto lock = [](CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].lock();
  };
  const auto unlock = [](CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<size_t>(data)].unlock();
  };
  CURLSHcode code = CURLSHE_OK;
  const auto set = [&](CURLSHoption option, auto value) {
    if (code == CURLSHE_OK) code = curl_share_setopt(shared->share, option, value);
  };
  set(CURLSHOPT_USERDATA, static_cast<void*>(shared.get()));
  set(CURLSHOPT_LOCKFUNC, static_cast<curl_lock_function>(lock));
  set(CURLSHOPT_UNLOCKFUNC, static_cast<curl_unlock_function>(unlock));
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  set(CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (code != CURLSHE_OK) {
    return std::string("libcurl could not share connections: ") + curl_share_strerror(code);
  }
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(settings), std::move(shared)));
}

HttpClient::HttpClient(HttpSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

HttpClient::~HttpClient() = default;

std::variant<HttpResponse, HttpFailure> HttpClient::perform(
    const HttpRequest& request, const std::function<bool()>& cancelled) const {
  auto parsed = parse_url(request.url);
  if (auto* error = std::get_if<std::string>(&parsed)) return HttpFailure{false, std::move(*error)};
  const ParsedUrl& url = std::get<ParsedUrl>(parsed);
  // A line break in a header would let the value write headers of its own: refuse it here,
  // before a connection is made.
  Slist headers;
  const auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name) || !valid_header_value(value)) {
      return HttpFailure{false, "the header " + name + " has a value that cannot be sent"};
    }
    // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return HttpFailure{false, "out of memory"};
    }
  }
  // A body is sent at once, without waiting for a 100 Continue, and only with the content type
  // the caller gave (libcurl would add a form type of its own).
  if (!append("Expect:")) return HttpFailure{false, "out of memory"};
  const bool typed = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
    return strcasecmp(h.first.c_str(), "Content-Type") == 0;
  });
  if (!typed && !append("Content-Type:")) return HttpFailure{false, "out of memory"};

  Easy easy = shared_->take();
  if (!easy) return HttpFailure{false, "libcurl could not make a transfer"};
  CURL* handle = easy.get();
  Received received;
  received.max_body = settings_.max_body_bytes;
  received.cancelled = &cancelled;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(handle, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_CURLU, url.url.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  if (settings_.follow_redirects) {
    // What was asked for over TLS is never fetched in the clear, however the server redirects.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, url.secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  }
  if (!settings_.trusted_certificates.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, settings_.trusted_certificates.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  if (settings_.accept_compression) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings_.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(settings_.request_timeout.count()));
  if (settings_.stall_bytes_per_second > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, settings_.stall_bytes_per_second);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(settings_.stall_time.count()));
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // An announced length above the limit fails before the body is read.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(settings_.max_body_bytes));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
  if (cancelled) {
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &received);
  }
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // An empty body, said so with "Content-Length: 0": without it some servers wait for a body
    // until the connection closes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
  }

  const CURLcode result = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The handle must not keep pointers into this call's buffers.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_CURLU, nullptr);
  shared_->give_back(std::move(easy));

  // A body that broke off after the headers is a failure like no answer at all: half a sign-in
  // answer must never read as a successful one without tokens.
  if (result != CURLE_OK) {
    std::string description = curl_easy_strerror(result);
    if (error_buffer[0]) description += std::string(": ") + error_buffer;
    const bool too_large = received.too_large || result == CURLE_FILESIZE_EXCEEDED;
    return HttpFailure{result == CURLE_OPERATION_TIMEDOUT, std::move(description), too_large};
  }
  HttpResponse response;
  response.status = static_cast<uint16_t>(status);
  response.headers = std::move(received.headers);
  response.body = std::move(received.body);
  return response;
}

}  // namespace platform
