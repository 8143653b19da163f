// One call of the page through the command bridge: the command's name, its arguments and the
// responder that carries exactly one answer back to the page.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

class App;

class Responder {
 public:
  // Receives the answer as JSON text (or as `wrap` made it); called once, on the main thread.
  using Deliver = std::function<void(bool ok, std::string json)>;
  // Turns the answer's JSON text into what `deliver` receives. Runs on the thread that answers,
  // so that the work on a large answer stays off the main thread.
  using Wrap = std::function<std::string(bool ok, std::string json)>;

  explicit Responder(Deliver deliver, Wrap wrap = {})
      : deliver_(std::move(deliver)), wrap_(std::move(wrap)) {}

  // Each may be called from any thread; only the first answer counts.
  void resolve(const nlohmann::json& value) { send(true, dump(value)); }
  void resolve(const nlohmann::ordered_json& value) { send(true, dump(value)); }
  void reject(const nlohmann::json& value) { send(false, dump(value)); }
  void reject_text(const std::string& text) { send(false, dump(nlohmann::json(text))); }
  // Answers null, or fails with the error's text.
  void settle(const std::optional<std::string>& error) {
    if (error) {
      reject_text(*error);
    } else {
      resolve(nlohmann::json(nullptr));
    }
  }
  // Answers with JSON text that is already written (for values written member by member).
  void resolve_json_text(std::string json) { send(true, std::move(json)); }

  bool answered() const { return answered_.load(); }

 private:
  template <class J>
  static std::string dump(const J& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  void send(bool ok, std::string json);

  Deliver deliver_;
  Wrap wrap_;
  std::atomic<bool> answered_{false};
};

struct Invoke {
  std::string command;
  // The JSON object of named arguments, or the raw bytes of a call that sent a byte body.
  std::variant<nlohmann::json, std::vector<uint8_t>> payload = nlohmann::json::object();
  std::string window_label;  // the calling web view's window
  std::string page_url;      // the address of the page that called
  std::string page_id;       // the calling document's own token, new at every load of a page
  App* app = nullptr;
  std::shared_ptr<Responder> responder;
};

}  // namespace shell
