/*
 * Checks one authenticated request from the header values and body that go out to the single JSON
 * value or error that comes back. The body-reading tests need no network and work on responses
 * made in memory. The sending tests run send_authed on a runtime against servers on the local
 * machine, then look at what the server saw or at the error as JSON. Local servers also produce
 * the failures: late, broken-off and oversized answers.
 */
#include "session/exchange.hpp"

#include <gtest/gtest.h>

#include "session_support.hpp"

namespace {

using corvantis::session::decode_utf8_lossy;
using corvantis::session::read_body;
using corvantis::session::send_authed;
using nlohmann::json;
using platform::HttpResponse;
using namespace session_test;

HttpResponse answer_with(std::string body) {
  HttpResponse response;
  response.status = 200;
  response.body = std::move(body);
  return response;
}

TEST(ReadBody, EveryBodyBecomesOneJsonValue) {
  const std::string replacement = "\xEF\xBF\xBD";
  // An empty body and the text `null` both become JSON null, so a caller cannot tell them apart.
  // Anything that is not exactly one JSON value is kept whole as a string instead of failing.
  const std::pair<std::string, json> cases[] = {
      {"", nullptr},
      {"{\"b\":1,\"a\":[true,null]}", json::parse(R"({"a":[true,null],"b":1})")},
      {"  [1, 2]\r\n\t", json::array({1, 2})},
      {"\"text\"", "text"},
      {"42", 42},
      {"null", nullptr},
      {"   ", "   "},                                  // white space only is not JSON
      {"{} x", "{} x"},                                // trailing text
      {"{}{}", "{}{}"},
      {"Bad Gateway", "Bad Gateway"},
      {"<html>oops</html>", "<html>oops</html>"},
      {"{\"m\":\"caf\xC3\xA9\"}", json{{"m", "caf\xC3\xA9"}}},
      // Invalid UTF-8 is replaced first; the result is then read as usual.
      {"{\"m\":\"a\xFF" "b\"}", json{{"m", "a" + replacement + "b"}}},
      {"\xC3(", replacement + "("},
      {"[1,2", "[1,2"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(read_body(answer_with(body)), expected) << body;
  }
}

TEST(ReadBody, NestingBeyondTheLimitStaysText) {
  // Exactly 128 levels is still parsed, which fixes the limit as inclusive.
  const std::string shallow = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(read_body(answer_with(shallow)).is_array());
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const json value = read_body(answer_with(deep));
  ASSERT_TRUE(value.is_string());
  // The text comes back uncut, all 200,000 bytes of it.
  EXPECT_EQ(value.get<std::string>().size(), deep.size());
  // Brackets inside strings do not count.
  const std::string in_text = "{\"a\":\"" + std::string(500, '[') + "\"}";
  // The 500 brackets sit inside a string, so the real depth is one. A check that merely counted
  // brackets would wrongly turn this body into text.
  EXPECT_TRUE(read_body(answer_with(in_text)).is_object());
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidPart) {
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements depends on how far a sequence could still have become valid. E2 82
  // is the start of a valid three-byte character, so both bytes share one replacement. After E0
  // the byte 80 is not allowed, so E0 80 80 breaks at once and gives three.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // valid 3 and 4 bytes
      {"a\x80" "b", "a" + r + "b"},                 // lone continuation byte
      {"\xC0\xAF", r + r},                          // overlong lead bytes are never valid
      {"\xE0\x80\x80", r + r + r},                  // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},                  // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // beyond U+10FFFF
      {"\xE2\x82", r},                              // truncated at the end: one replacement
      {"\xF0\x9F\x98" "x", r + "x"},                // truncated in the middle
      {"\xF5", r},
      {"\xFF\xFE", r + r},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(decode_utf8_lossy(bytes), expected);
}

class SendAuthed : public ::testing::Test {
 protected:
  shell::AsyncRuntime runtime{2, 4};
  FakeService service;
  // Built from the service's address, so service must stay declared before state.
  std::shared_ptr<SessionState> state = make_state(service.api_base());
};

TEST_F(SendAuthed, SendsTheTokenLanguageAgentAndJsonBody) {
  // Routes are registered without the `/_api` prefix and without the query, though both appear in
  // the target recorded below.
  service.route("PUT", "/things/1", [](const Seen&) { return Answer{201, "{\"ok\":true}"}; });
  json body = json::parse(R"({"zeta":1,"alpha":{"d":2,"c":1}})");
  auto sent = run(runtime, send_authed(*state, runtime.blocking_pool(), "PUT", "/things/1?x=a%20b",
                                       "token-1", "ro", body));
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(sent.value().status, 201);
  EXPECT_EQ(read_body(sent.value()), json::parse(R"({"ok":true})"));
  const auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  // The `%20` already in the path goes out as it is. Encoding it a second time would give `%2520`.
  EXPECT_EQ(seen[0].target, "/_api/things/1?x=a%20b");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer token-1");
  EXPECT_EQ(seen[0].header("accept-language"), "ro");
  EXPECT_EQ(seen[0].header("user-agent"), "Corvantis-Desktop/1.0.0 (linux)");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_FALSE(seen[0].has_header("expect"));
  // Keys go out sorted at both levels although the body was written with zeta first, because
  // nlohmann::json keeps object keys in order.
  EXPECT_EQ(seen[0].body, R"({"alpha":{"c":1,"d":2},"zeta":1})");
}

TEST_F(SendAuthed, WithoutABodyNothingIsSent) {
  // POST is included because a client may well add a content type or a body of its own for that
  // method.
  for (const char* method : {"GET", "POST", "DELETE"}) {
    auto sent = run(runtime, send_authed(*state, runtime.blocking_pool(), method, "/x", "t", "en",
                                         std::nullopt));
    ASSERT_TRUE(sent.ok()) << method;
  }
  for (const auto& seen : service.seen()) {
    EXPECT_EQ(seen.body, "") << seen.method;
    EXPECT_FALSE(seen.has_header("content-type")) << seen.method;
  }
  // The count makes sure the loop above really looked at three requests, as it would also pass on
  // an empty list.
  EXPECT_EQ(service.seen().size(), 3u);
}

TEST_F(SendAuthed, ALargeBodyGoesWithoutAskingToContinue) {
  // libcurl would otherwise send "Expect: 100-continue" for bodies over a kilobyte and wait for
  // the server's interim answer before sending the body.
  service.route("POST", "/big", [](const Seen& s) {
    // The handler sends back what it received, so the check covers the bytes that arrived and not
    // just those meant to be sent.
    return Answer{200, json{{"size", s.body.size()}, {"expect", s.has_header("expect")}}.dump()};
  });
  const json body{{"text", std::string(200'000, 'x')}};
  auto sent =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "POST", "/big", "t", "en", body));
  ASSERT_TRUE(sent.ok());
  const json answer = read_body(sent.value());
  // The 200,000 letters plus 11 characters of JSON around them make 200,011 bytes.
  EXPECT_EQ(answer["size"], body.dump().size());
  EXPECT_EQ(answer["expect"], false);
}

TEST_F(SendAuthed, AnyStatusIsAnAnswer) {
  service.route("GET", "/gone", [](const Seen&) { return Answer{410, "bye", "text/plain"}; });
  auto sent =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/gone", "t", "en", {}));
  ASSERT_TRUE(sent.ok());
  // A 410 is still a successful result of send_authed. Judging the status is left to its caller.
  EXPECT_EQ(sent.value().status, 410);
  EXPECT_EQ(read_body(sent.value()), json("bye"));
}

TEST_F(SendAuthed, AHeaderValueWithALineBreakFailsBeforeSending) {
  // Each pair is language, then token, the reverse of the argument order of send_authed. The
  // string with a zero byte is built with its length of 6, since without it the text would end
  // after `tok`.
  const std::pair<std::string, std::string> cases[] = {
      {"en\r\nX-Injected: 1", "t"},
      {"en\n", "t"},
      {"en", "token\r\nX-Injected: 1"},
      {"en", std::string("tok\0en", 6)},
      {"e\x7Fn", "t"},
  };
  for (const auto& [lang, token] : cases) {
    auto sent = run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/x", token, lang,
                                         std::nullopt));
    ASSERT_FALSE(sent.ok());
    // The caller sees an ordinary network error, although the request was turned down before
    // anything went out.
    EXPECT_EQ(sent.error(), corvantis::session::api_error_network(false));
  }
  // The error alone would not prove that nothing was sent, so the server's record is checked as
  // well.
  EXPECT_TRUE(service.seen().empty());
  // A tab and non-ASCII bytes are fine in a header value, and so is an empty one.
  auto sent = run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/x", "t",
                                       "ro\t\xC8\x9B", std::nullopt));
  ASSERT_TRUE(sent.ok());
  sent = run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/x", "t", "", {}));
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(service.seen().size(), 2u);
}

TEST_F(SendAuthed, CharactersAUrlCannotCarryArePercentEncoded) {
  auto sent = run(runtime, send_authed(*state, runtime.blocking_pool(), "GET",
                                       "/messages?phoneNumber=+40 712\xC8\x9B", "t", "en", {}));
  ASSERT_TRUE(sent.ok());
  ASSERT_EQ(service.seen().size(), 1u);
  // The space becomes `%20` and the two bytes of the last letter become `%C8%9B`, while the plus
  // sign stays as it is.
  EXPECT_EQ(service.seen()[0].target, "/_api/messages?phoneNumber=+40%20712%C8%9B");
}

TEST(SendAuthedFailures, TimeOutAndNoServerHaveTheirCodes) {
  shell::AsyncRuntime runtime{2, 4};
  FakeService service;
  service.route("GET", "/slow", [](const Seen&) {
    // The server answers after 1500 ms, well beyond the 300 ms limit set for this state.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return Answer{200, "{}"};
  });
  auto state = make_state(service.api_base(), std::nullopt, std::chrono::milliseconds(300));
  auto sent =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/slow", "t", "en", {}));
  ASSERT_FALSE(sent.ok());
  // Comparing the dumped text pins all four members at once. The status is 0 because no HTTP
  // answer was received.
  EXPECT_EQ(corvantis::session::api_error_to_json(sent.error()).dump(),
            R"({"body":null,"code":"TIMEOUT","message":"timeout","status":0})");

  // Nothing listens on this port, so the connection itself fails and the code is NETWORK instead
  // of TIMEOUT.
  auto nobody = make_state("http://127.0.0.1:" + std::to_string(closed_port()) + "/_api");
  sent = run(runtime, send_authed(*nobody, runtime.blocking_pool(), "GET", "/x", "t", "en", {}));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(corvantis::session::api_error_to_json(sent.error()).dump(),
            R"({"body":null,"code":"NETWORK","message":"network","status":0})");
}

TEST(SendAuthedFailures, ABodyCutOffByTheTimeLimitIsATimeOut) {
  // The status line and headers arrive, then the body stalls past the whole-request limit.
  httplib::Server server;
  server.Get("/_api/stall", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      // The first call, at offset 0, writes the five bytes `{"a":`. The next one sleeps for 1000
      // ms, past the 400 ms limit, so time runs out after the headers and part of the body have
      // arrived.
      if (offset == 0) {
        sink.write("{\"a\":", 5);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      sink.done();
      return true;
    });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  shell::AsyncRuntime runtime{2, 4};
  auto state = make_state("http://127.0.0.1:" + std::to_string(port) + "/_api", std::nullopt,
                          std::chrono::milliseconds(400));
  auto sent =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/stall", "t", "en", {}));
  // The server is stopped and its thread joined before the assertions. A failed ASSERT returns
  // from the test, and destroying a thread that is still joinable ends the whole program.
  server.stop();
  thread.join();
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(corvantis::session::api_error_to_json(sent.error()).dump(),
            R"({"body":null,"code":"TIMEOUT","message":"timeout","status":0})");
}

// Answers whose body does not arrive whole: each is an error, never a successful answer.
TEST(SendAuthedFailures, ABodyThatDoesNotArriveWholeIsAnError) {
  // There is no blank line at the end, because each case adds its own framing header before
  // closing the header block.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  // The bodies announce 60 bytes and deliver far fewer; `{"accessToken":"a",` is 19. In the
  // chunked case the one chunk is complete, but the closing chunk of size zero never comes.
  // Accepting any of these would pass half an answer to the caller as if it were whole.
  const struct {
    const char* name;
    std::string bytes;
    RawServer::End end;
    const char* expected;
  } cases[] = {
      {"reset mid-body", head + "Content-Length: 60\r\n\r\n{\"accessToken\":\"a\",", RawServer::End::Reset,
       R"({"body":null,"code":"NETWORK","message":"network","status":0})"},
      {"closed mid-body", head + "Content-Length: 60\r\n\r\n{\"accessToken\":\"a\",", RawServer::End::Close,
       R"({"body":null,"code":"NETWORK","message":"network","status":0})"},
      {"chunks reset", head + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n", RawServer::End::Reset,
       R"({"body":null,"code":"NETWORK","message":"network","status":0})"},
      {"stalls mid-body", head + "Content-Length: 60\r\n\r\n{\"a\":", RawServer::End::Stall,
       R"({"body":null,"code":"TIMEOUT","message":"timeout","status":0})"},
      // An error answer that breaks off is no answer either.
      {"500 reset mid-body", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 60\r\n\r\n{",
       RawServer::End::Reset, R"({"body":null,"code":"NETWORK","message":"network","status":0})"},
  };
  shell::AsyncRuntime runtime{2, 4};
  for (const auto& c : cases) {
    RawServer server(c.bytes, c.end);
    // The 500 ms limit is what turns the stalled case into a TIMEOUT. The resets and the early
    // close are noticed as broken connections instead.
    auto state = make_state(server.api_base(), std::nullopt, std::chrono::milliseconds(500));
    auto sent =
        run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/x", "t", "en", {}));
    // The streamed text is evaluated only when the assertion fails, which is when sent holds a
    // value, so calling value() here is in order.
    ASSERT_FALSE(sent.ok()) << c.name << ": " << sent.value().body;
    EXPECT_EQ(corvantis::session::api_error_to_json(sent.error()).dump(), c.expected) << c.name;
  }
}

TEST(SendAuthedFailures, AnAnswerPastTheSizeLimitFailsWithoutBeingHeld) {
  httplib::Server server;
  const std::string big(3000, 'x');
  server.Get("/_api/announced", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content("\"" + big + "\"", "application/json");
  });
  // A chunked answer announces no length, so the limit can only be applied while the body arrives.
  // The provider writes 3000 bytes per call until the offset reaches 100,000, which would take 34
  // calls and 102,000 bytes.
  server.Get("/_api/chunked", [&](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= 100'000) {
        sink.done();
      } else {
        sink.write(big.data(), big.size());
      }
      return true;
    });
  });
  server.Get("/_api/fits", [](const httplib::Request&, httplib::Response& response) {
    // With the two quotes this is exactly 1000 bytes, the largest body the limit set below lets
    // through.
    response.set_content("\"" + std::string(998, 'y') + "\"", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  shell::AsyncRuntime runtime{2, 4};
  // The configuration is filled in by hand so that the body limit can be lowered. The std::get
  // below throws if make_session_state returns its other alternative, which fails the test at that
  // point.
  auto config = corvantis::session::default_session_config();
  config.api_base = "http://127.0.0.1:" + std::to_string(port) + "/_api";
  config.http.max_body_bytes = 1000;
  auto state = std::get<std::shared_ptr<SessionState>>(
      corvantis::session::make_session_state(std::move(config)));
  for (const char* path : {"/announced", "/chunked"}) {
    auto sent =
        run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", path, "t", "en", {}));
    ASSERT_FALSE(sent.ok()) << path;
    // An oversized answer has the code LOCAL, not NETWORK, and the status stays 0 even though the
    // server did answer with 200.
    EXPECT_EQ(corvantis::session::api_error_to_json(sent.error()).dump(),
              R"({"body":null,"code":"LOCAL","message":"The server's answer is too large.","status":0})")
        << path;
  }
  auto fits =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/fits", "t", "en", {}));
  server.stop();
  thread.join();
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits.value().body.size(), 1000u);
}

}  // namespace

// The program's own limit: an answer of the service's usual size and one well past the largest
// sane answer.
TEST(SendAuthedFailures, TheProgramsLimitTakesSaneAnswersOnly) {
  httplib::Server server;
  server.Get("/_api/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("\"" + std::string(3u << 20, 'y') + "\"", "application/json");
  });
  server.Get("/_api/huge", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("\"" + std::string(5u << 20, 'y') + "\"", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  shell::AsyncRuntime runtime{2, 4};
  // Only the address is changed, so the default body limit is the one under test. The two answers
  // place it at 3,145,730 bytes or more and below 5,242,882.
  auto config = corvantis::session::default_session_config();
  config.api_base = "http://127.0.0.1:" + std::to_string(port) + "/_api";
  auto state = std::get<std::shared_ptr<SessionState>>(
      corvantis::session::make_session_state(std::move(config)));
  auto page =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/page", "t", "en", {}));
  auto huge =
      run(runtime, send_authed(*state, runtime.blocking_pool(), "GET", "/huge", "t", "en", {}));
  server.stop();
  thread.join();
  ASSERT_TRUE(page.ok());
  // The 3 MiB of filler plus the two quotes, 3,145,730 bytes in all, show that the body was not
  // cut short.
  EXPECT_EQ(page.value().body.size(), (3u << 20) + 2);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(corvantis::session::api_error_to_json(huge.error()).at("message"),
            "The server's answer is too large.");
}
