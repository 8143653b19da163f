/*
 * Makes the error objects of the session code and turns them into the JSON the page receives.
 * Errors that arise in the program get fixed codes and no body, while an error answer from the
 * server is searched for a message and a code, with the standard reason phrase as the fallback
 * text. The functions share no changing state, only the constant table of phrases, which is
 * searched by bisection and so must stay in order.
 */
#include "session/api_error.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace corvantis::session {

using nlohmann::json;

namespace {

// Sorted by status, with gaps such as 306 and 509. The array's size must match the number of rows:
// too many don't compile, and too few leave zero entries at the end, which break the order checked
// below.
constexpr std::array<std::pair<uint16_t, std::string_view>, 62> kReasonPhrases{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

static_assert(std::ranges::is_sorted(kReasonPhrases, {}, &std::pair<uint16_t, std::string_view>::first));

// A text under "message" wins even when it is empty. A number, null or object there is passed over
// for the reason phrase, and a status without a phrase gives "error".
std::string message_of(uint16_t status, const json& value) {
  if (value.is_object()) {
    const auto it = value.find("message");
    if (it != value.end()) {
      if (it->is_string()) return it->get<std::string>();
      if (it->is_array()) {
        // Validation errors come as a list of texts; anything else in the list is skipped.
        std::string joined;
        // A flag, not a test for an empty result, decides on the space, so an empty first text
        // still gets its separator. ["a", 7, "b"] becomes "a b".
        bool first = true;
        for (const auto& item : *it) {
          if (!item.is_string()) continue;
          if (!first) joined += ' ';
          joined += item.get_ref<const std::string&>();
          first = false;
        }
        // A list without any text gives an empty message here, not the reason phrase.
        return joined;
      }
    }
  }
  const auto phrase = reason_phrase(status);
  return phrase ? std::string(*phrase) : std::string("error");
}

// Looks at the top level first, then inside "message" when that is an object: {"message": {"code":
// "X"}} gives "X", and message_of falls back to the phrase for the same body. A code that isn't a
// text, such as a number, counts as absent.
std::optional<std::string> code_of(const json& value) {
  if (!value.is_object()) return std::nullopt;
  if (const auto it = value.find("code"); it != value.end() && it->is_string()) {
    return it->get<std::string>();
  }
  if (const auto it = value.find("message"); it != value.end() && it->is_object()) {
    if (const auto inner = it->find("code"); inner != it->end() && inner->is_string()) {
      return inner->get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

// lower_bound finds the first entry not below the status, so the match must still be confirmed:
// 306 lands on 307 and gives nothing, and 599 runs off the end. The view returned points at a
// literal and stays valid.
std::optional<std::string_view> reason_phrase(uint16_t status) {
  const auto it = std::ranges::lower_bound(kReasonPhrases, status, {},
                                           &std::pair<uint16_t, std::string_view>::first);
  if (it == kReasonPhrases.end() || it->first != status) return std::nullopt;
  return it->second;
}

ApiError api_error_local(std::string message) {
  return ApiError{std::move(message), "LOCAL", std::nullopt, 0};
}

// The 401 is set here, whether or not a server answer led to it, so the page can treat every ended
// session alike.
ApiError api_error_signed_out() { return ApiError{"signed-out", "SIGNED_OUT", std::nullopt, 401}; }

ApiError api_error_network(bool timed_out) {
  return timed_out ? ApiError{"timeout", "TIMEOUT", std::nullopt, 0}
                   : ApiError{"network", "NETWORK", std::nullopt, 0};
}

// The whole body is kept beside the extracted parts, so details that message_of and code_of skip
// still reach the page.
ApiError api_error_from_response(uint16_t status, const json& value) {
  return ApiError{message_of(status, value), code_of(value), value, status};
}

json api_error_to_json(const ApiError& error) {
  // json keeps object members in ascending order of name, here and inside the body.
  json out = json::object();
  out["status"] = error.status;
  out["message"] = error.message;
  // A missing code or body is written as null, not left out, so the page finds the same four
  // members in every error.
  out["code"] = error.code ? json(*error.code) : json(nullptr);
  out["body"] = error.body ? *error.body : json(nullptr);
  return out;
}

}  // namespace corvantis::session
