/*
 * Carries one HTTP exchange with the API: it builds the request from its JSON parts, performs it
 * on the blocking pool and reads the answer's body back into JSON. send_authed only adds a
 * required token to send_json, which returns a response of any status as a success and makes an
 * ApiError when the transfer itself failed. read_body is a separate step for the caller, and it
 * always yields a value, falling back to plain text.
 */
#include "session/exchange.hpp"

#include "shell/async_runtime.hpp"
#include "shell/json_depth.hpp"

namespace corvantis::session {

using nlohmann::json;

namespace {

// The indent of -1 writes everything on one line. The replace handler matters because the default
// one throws on a string with invalid UTF-8; here the bad bytes become U+FFFD.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Not g_utf8_make_valid: it puts one U+FFFD for every bad byte (and for a NUL), where a broken
// sequence here becomes one U+FFFD for its longest valid start.
std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char lead = at(i);
    if (lead < 0x80) {
      // Copy a run of ASCII at once.
      size_t end = i + 1;
      while (end < n && at(end) < 0x80) ++end;
      out.append(bytes.substr(i, end - i));
      i = end;
      continue;
    }
    // Stays 0 for a byte that can't begin a sequence: a stray continuation byte, 0xC0, 0xC1 or
    // anything above 0xF4.
    size_t length = 0;
    // Narrowed for four lead bytes: 0xE0 and 0xF0 raise the lower end to shut out overlong forms,
    // 0xED lowers the upper end to shut out surrogates, and 0xF4 lowers it to stop at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, low = 0xA0;
    } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, high = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // E2 82 41 gives good = 2, so one U+FFFD stands for the first two bytes and 41 is read afresh
    // as "A". ED A0 80 fails at its second byte, so good stays 1 and the three bytes give three
    // replacements.
    size_t good = 1;  // bytes of the sequence that are valid so far
    if (i + 1 < n && at(i + 1) >= low && at(i + 1) <= high) {
      good = 2;
      while (good < length && i + good < n && at(i + good) >= 0x80 && at(i + good) <= 0xBF) {
        ++good;
      }
    }
    if (good == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    // At least 1, so the loop moves on even after a broken sequence, and the byte that broke it is
    // not swallowed.
    i += good;
  }
  return out;
}

json read_body(const platform::HttpResponse& response) {
  std::string text = decode_utf8_lossy(response.body);
  // An empty body becomes null, not an empty string.
  if (text.empty()) return nullptr;
  // The depth is measured on the text before parsing, so a body nested beyond the limit never
  // becomes a JSON tree; it is returned as a string, just like text that isn't JSON.
  if (shell::json_nesting_depth(text, kMaxJsonDepth) <= kMaxJsonDepth) {
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) return value;
  }
  return json(std::move(text));
}

asio::awaitable<Result<platform::HttpResponse>> send_json(
    SessionState& state, asio::thread_pool& pool, std::string method, std::string path,
    std::string lang, std::optional<std::string> bearer, std::optional<json> body) {
  platform::HttpRequest request;
  request.method = std::move(method);
  // Plain joining with no separator added, so the path must bring its own leading slash and any
  // query string.
  request.url = state.api_base + path;
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + *bearer);
  request.headers.emplace_back("Accept-Language", std::move(lang));
  // An absent body sends no content type, while a body holding JSON null is sent as the text
  // "null".
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = compact(*body);
  }
  // Named before the await (see shell::run_blocking).
  auto transfer = [client = state.client, request = std::move(request)] {
    // The client and the request are the lambda's own captures, so the work on the pool doesn't
    // reach back into the coroutine's parameters.
    return client->perform(request);
  };
  auto outcome = co_await shell::run_blocking(pool, std::move(transfer));
  if (auto* failure = std::get_if<platform::HttpFailure>(&outcome)) {
    // Tested before the network errors, because here an answer did come and was only too big to
    // use.
    if (failure->too_large) co_return api_error_local(std::string(kTooLargeMessage));
    co_return api_error_network(failure->timed_out);
  }
  // A 401 or 500 also leaves by this way; judging the status is up to the caller, which needs to
  // see a 401 to renew the token.
  co_return std::move(std::get<platform::HttpResponse>(outcome));
}

// The token comes before the language here but after it in send_json. Both are strings, so mixing
// them up would compile and put the token in the Accept-Language header.
asio::awaitable<Result<platform::HttpResponse>> send_authed(SessionState& state,
                                                            asio::thread_pool& pool,
                                                            std::string method, std::string path,
                                                            std::string token, std::string lang,
                                                            std::optional<json> body) {
  co_return co_await send_json(state, pool, std::move(method), std::move(path), std::move(lang),
                               std::move(token), std::move(body));
}

}  // namespace corvantis::session
