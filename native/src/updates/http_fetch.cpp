/*
 * Runs one blocking GET per call and keeps the body in memory. http_get puts a Transfer on its
 * stack and gives libcurl its address for two callbacks: on_data appends to the body and enforces
 * the size limit, and on_progress asks whether to give up. Afterwards the Transfer and libcurl's
 * result code become either a FetchFailure or a FetchResponse.
 */
#include "updates/http_fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvantis::updates {
namespace {

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct Transfer {
  std::vector<uint8_t> body;
  size_t max_bytes = 0;
  bool too_large = false;
  const std::function<bool()>* cancelled = nullptr;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Tested before the append, so the body never exceeds max_bytes: with a limit of 1048576 and
  // 1040000 bytes stored, a chunk of 16384 is refused whole, since 1056384 is too much. A body of
  // exactly max_bytes passes.
  if (transfer->body.size() + n > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;  // makes libcurl end the transfer with a write error
  }
  transfer->body.insert(transfer->body.end(), data, data + n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // Calling an empty std::function would throw, so that is tested first. A nonzero result aborts
  // the transfer, which http_get reports with neither flag set.
  return (*transfer->cancelled && (*transfer->cancelled)()) ? 1 : 0;
}

}  // namespace

std::variant<FetchResponse, FetchFailure> http_get(const std::string& url,
                                                   const FetchLimits& limits,
                                                   const std::string& user_agent,
                                                   const std::function<bool()>& cancelled) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return FetchFailure{false, false, "libcurl could not start a transfer"};
  Transfer transfer;
  transfer.max_bytes = limits.max_bytes;
  transfer.cancelled = &cancelled;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // What was asked for over TLS is never fetched in the clear, however the server redirects.
  const bool secure = curl_strnequal(url.c_str(), "https://", 8) != 0;
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  if (!limits.trusted_certificates.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, limits.trusted_certificates.c_str());
    // Without this, a certificate directory built into libcurl could still be accepted beside the
    // given file.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count() * 1000));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count() * 1000));
  if (limits.stall_bytes_per_second > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_time.count()));
  }
  // Refuses early when the server announces a longer body; on_data catches one that comes without
  // a length or grows when decompressed.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(c);
  // An HTTP status such as 404 is no error to libcurl here: it comes back as a FetchResponse, and
  // the caller must look at `status`.
  if (code != CURLE_OK) {
    FetchFailure failure;
    failure.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    // When on_data stops the transfer, libcurl's code is a plain write error, so the flag is what
    // tells the cause.
    failure.too_large = transfer.too_large || code == CURLE_FILESIZE_EXCEEDED;
    failure.text = detail[0] ? detail : curl_easy_strerror(code);
    return failure;
  }
  FetchResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace corvantis::updates
