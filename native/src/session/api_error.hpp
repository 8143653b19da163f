// The error object of the session and request commands, as the page receives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace corvantis::session {

struct ApiError {
  std::string message;               // human-readable
  std::optional<std::string> code;   // "LOCAL", "SIGNED_OUT", "NETWORK", "TIMEOUT" or the server's
  std::optional<nlohmann::json> body;  // the server's answer, kept for error answers
  uint16_t status = 0;               // the answer's HTTP status; 0 when no answer came

  bool operator==(const ApiError&) const = default;
};

// A value or the error that took its place.
template <class T>
class [[nodiscard]] Result {
 public:
  Result() = default;  // a default T; the async runtime needs results it can make empty
  Result(T value) : value_(std::move(value)) {}
  Result(ApiError error) : value_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(value_); }
  T& value() { return std::get<T>(value_); }
  const T& value() const { return std::get<T>(value_); }
  ApiError& error() { return std::get<ApiError>(value_); }
  const ApiError& error() const { return std::get<ApiError>(value_); }

 private:
  std::variant<T, ApiError> value_;
};

// Refused before anything was sent, or an answer the program cannot use: status 0, "LOCAL".
ApiError api_error_local(std::string message);
// Nothing to renew with, or the server refused the session: 401, "signed-out", "SIGNED_OUT".
ApiError api_error_signed_out();
// No HTTP answer came: status 0, "timeout"/"TIMEOUT" when a time limit ran out, else
// "network"/"NETWORK".
ApiError api_error_network(bool timed_out);
// An answer outside 200 to 299: the server's message and code when its body has them.
ApiError api_error_from_response(uint16_t status, const nlohmann::json& value);

// The object handed to the page: exactly body, code, message and status, in that order.
nlohmann::json api_error_to_json(const ApiError& error);

// The standard reason phrase of an HTTP status, or nothing for a status without one.
std::optional<std::string_view> reason_phrase(uint16_t status);

inline constexpr std::string_view kNoTokensMessage = "The server's answer had no tokens.";
inline constexpr std::string_view kBadMethodMessage = "This method can't be used.";
inline constexpr std::string_view kBadPathMessage = "This address can't be used.";
// An answer body past the HTTP client's size limit (HttpSettings::max_body_bytes).
inline constexpr std::string_view kTooLargeMessage = "The server's answer is too large.";

}  // namespace corvantis::session
