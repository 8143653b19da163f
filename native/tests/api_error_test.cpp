/*
 * Checks how a server's answer or a local failure becomes an ApiError, and how that error is
 * written as JSON for the page. A table feeds statuses and parsed bodies to
 * api_error_from_response, whose message falls back to the status's reason phrase and then to the
 * word "error". The fixed errors for local, signed-out and network failures are compared whole,
 * and the JSON form is compared as exact text. The phrase lookup is tested on its own because the
 * fallback rests on it.
 */
#include "session/api_error.hpp"

#include <gtest/gtest.h>

namespace {

using corvantis::session::api_error_from_response;
using corvantis::session::api_error_local;
using corvantis::session::api_error_network;
using corvantis::session::api_error_signed_out;
using corvantis::session::api_error_to_json;
using corvantis::session::ApiError;
using corvantis::session::reason_phrase;
using nlohmann::json;

// `body` is both the input and the body the error must keep; an empty `code` means the error must
// carry none.
struct FromResponseCase {
  const char* name;
  uint16_t status;
  json body;
  std::string message;
  std::optional<std::string> code;
};

// A text `message` is taken as it is, even when empty. A list gives its texts joined by one space,
// so ["a",3,"b"] becomes "a b", and [1,null] becomes the empty message rather than a reason
// phrase. Other kinds fall back to the phrase.
TEST(ApiErrorFromResponse, MessageAndCodeFollowTheServersBody) {
  const FromResponseCase cases[] = {
      {"text message and code", 401, json::parse(R"({"message":"Invalid","code":"BAD"})"),
       "Invalid", "BAD"},
      {"list of texts, other items skipped", 400, json::parse(R"({"message":["a",3,"b"]})"),
       "a b", std::nullopt},
      {"empty list gives the empty message", 422, json::parse(R"({"message":[]})"), "",
       std::nullopt},
      {"list without texts gives the empty message", 422, json::parse(R"({"message":[1,null]})"),
       "", std::nullopt},
      {"object message: reason phrase, code inside", 409,
       json::parse(R"({"message":{"code":"X"}})"), "Conflict", "X"},
      {"code that is not text: the one inside message", 409,
       json::parse(R"({"code":5,"message":{"code":"Y"}})"), "Conflict", "Y"},
      {"code at the top wins", 409, json::parse(R"({"code":"Z","message":{"code":"Y"}})"),
       "Conflict", "Z"},
      {"message of another type", 500, json::parse(R"({"message":12})"),
       "Internal Server Error", std::nullopt},
      {"plain text body", 502, json("Bad gateway from the proxy"), "Bad Gateway", std::nullopt},
      {"null body", 404, json(nullptr), "Not Found", std::nullopt},
      {"array body", 503, json::parse(R"(["message"])"), "Service Unavailable", std::nullopt},
      {"status without a phrase", 499, json::parse(R"({"detail":"x"})"), "error", std::nullopt},
      {"status 599 without a phrase", 599, json(nullptr), "error", std::nullopt},
      {"status 0", 0, json(nullptr), "error", std::nullopt},
      {"teapot", 418, json::object(), "I'm a teapot", std::nullopt},
      {"code inside a message list is not looked at", 400,
       json::parse(R"({"message":[{"code":"Q"}]})"), "", std::nullopt},
      {"empty text message stays empty", 400, json::parse(R"({"message":""})"), "",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiError error = api_error_from_response(c.status, c.body);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.status, c.status);
    // Even a null body must be kept, as a JSON null. The test has to stop here when it is absent,
    // because the next line dereferences it.
    ASSERT_TRUE(error.body.has_value());
    EXPECT_EQ(*error.body, c.body);
  }
}

TEST(ApiError, OwnConstructors) {
  EXPECT_EQ(api_error_local("This method can't be used."),
            (ApiError{"This method can't be used.", "LOCAL", std::nullopt, 0}));
  // Signed-out carries status 401 although it is built without an answer; the local and network
  // errors carry 0.
  EXPECT_EQ(api_error_signed_out(), (ApiError{"signed-out", "SIGNED_OUT", std::nullopt, 401}));
  EXPECT_EQ(api_error_network(false), (ApiError{"network", "NETWORK", std::nullopt, 0}));
  EXPECT_EQ(api_error_network(true), (ApiError{"timeout", "TIMEOUT", std::nullopt, 0}));
}

TEST(ApiErrorJson, FourMembersInAscendingOrderNestedBodiesToo) {
  EXPECT_EQ(api_error_to_json(api_error_signed_out()).dump(),
            R"({"body":null,"code":"SIGNED_OUT","message":"signed-out","status":401})");
  // The keys come in descending order at each depth (zeta before message, b before a, y before x),
  // so output that merely kept their order would fail.
  const json body = json::parse(R"({"zeta":{"b":1,"a":[{"y":2,"x":1}]},"message":"m"})");
  EXPECT_EQ(api_error_to_json(api_error_from_response(400, body)).dump(),
            R"({"body":{"message":"m","zeta":{"a":[{"x":1,"y":2}],"b":1}},"code":null,)"
            R"("message":"m","status":400})");
  // A body that was JSON null and a missing body look the same to the page.
  EXPECT_EQ(api_error_to_json(api_error_from_response(500, nullptr)).dump(),
            R"({"body":null,"code":null,"message":"Internal Server Error","status":500})");
}

TEST(ReasonPhrase, KnownAndUnknownStatuses) {
  const std::pair<uint16_t, const char*> known[] = {
      {100, "Continue"},          {203, "Non Authoritative Information"},
      {226, "IM Used"},           {308, "Permanent Redirect"},
      {413, "Payload Too Large"}, {421, "Misdirected Request"},
      {451, "Unavailable For Legal Reasons"}, {511, "Network Authentication Required"},
  };
  for (const auto& [status, phrase] : known) EXPECT_EQ(reason_phrase(status), phrase) << status;
  // Each of these must give nothing rather than an empty text, which is what lets
  // api_error_from_response answer "error" for 499 or 599.
  for (const uint16_t status : {0, 199, 209, 306, 419, 420, 427, 430, 499, 509, 512, 599, 999}) {
    EXPECT_FALSE(reason_phrase(status).has_value()) << status;
  }
}

}  // namespace
