/*
 * Keeps a table of the page callbacks waiting for named events and answers the page's listen,
 * unlisten, emit and emit_to calls. Listening stores the calling window, its document token and
 * the callback id, and answers with a listener id that unlisten must send back together with the
 * event name. A labelled emit_to looks up matching listeners and evaluates a delivery script in
 * each one's window, while the other emits go through App::emit. One mutex guards the table, and
 * lookups return copies, so the lock is not held while scripts are evaluated.
 */
#include "shell/events.hpp"

#include <algorithm>

#include "shell/app.hpp"

namespace shell {

using nlohmann::json;

uint32_t Events::listen(std::string event, std::string window_label, std::string page_id,
                        std::optional<std::string> target_label, uint32_t handler) {
  std::lock_guard guard(mutex_);
  // Taken under the lock, so two threads that register at once get different ids.
  const uint32_t id = next_id_++;
  listeners_.push_back(EventListener{id, std::move(event), std::move(window_label),
                                     std::move(page_id), std::move(target_label), handler});
  return id;
}

void Events::forget_window(std::string_view window_label) {
  std::lock_guard guard(mutex_);
  std::erase_if(listeners_, [&](const EventListener& l) { return l.window_label == window_label; });
}

bool Events::unlisten(std::string_view event, uint32_t id) {
  std::lock_guard guard(mutex_);
  const auto before = listeners_.size();
  // Both must match: id 7 registered for "saved" stays when the call names "closed".
  std::erase_if(listeners_, [&](const EventListener& l) { return l.id == id && l.event == event; });
  return listeners_.size() != before;
}

std::vector<EventListener> Events::listeners_for(std::string_view event,
                                                 std::optional<std::string_view> target) const {
  std::lock_guard guard(mutex_);
  std::vector<EventListener> found;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // A target matches the listener's own window or the label it asked for: "main" reaches a
    // listener in window "main" and also one in window "side" that registered for "main".
    if (target && l.window_label != *target && l.target_label != *target) continue;
    // An untargeted event passes over listeners bound to a label.
    if (!target && l.target_label) continue;
    found.push_back(l);
  }
  return found;
}

bool Events::valid_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// With bridge name X, page id "p", handler 5, event "saved", id 7 and payload 1, the call's
// arguments are "p", 5, {"event":"saved","id":7,"payload":1}. The payload is spliced in unparsed,
// so it must already be one complete JSON value. The && makes the script do nothing in a document
// that lacks the function.
std::string event_delivery_script(std::string_view bridge_name, const std::string& page_id,
                                  uint32_t handler, const std::string& event, uint32_t id,
                                  const std::string& payload_json) {
  const json message_head = {{"event", event}, {"id", id}};
  std::string head = message_head.dump(-1, ' ', true);
  head.pop_back();  // reopen the object to append the payload as it was written
  return "window.__" + std::string(bridge_name) + "_SHELL_DELIVER__ && window.__" +
         std::string(bridge_name) + "_SHELL_DELIVER__(" +
         json(page_id).dump(-1, ' ', false, json::error_handler_t::replace) + ", " +
         std::to_string(handler) + ", " + head + ",\"payload\":" + payload_json + "});";
}

namespace {

// Points into the call's own payload, so it is valid only while that payload is unchanged. A byte
// body gives null, but a key holding JSON null gives a non-null pointer.
const json* member(const Invoke& invoke, const char* key) {
  const auto* args = std::get_if<json>(&invoke.payload);
  if (!args || !args->is_object()) return nullptr;
  const auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

std::optional<std::string> event_name(const Invoke& invoke, std::string& error) {
  const json* event = member(invoke, "event");
  if (!event || !event->is_string()) {
    error = "the event name must be a string";
    return std::nullopt;
  }
  auto name = event->get<std::string>();
  if (!Events::valid_name(name)) {
    error = "invalid event name `" + name + "`: use only letters, digits, '-', '/', ':' and '_'";
    return std::nullopt;
  }
  return name;
}

// A target is {"kind": "Any"} or {"kind": "Window" | "Webview" | "WebviewWindow", "label": …},
// or a bare label. An unknown kind or a missing label is an error.
bool parse_target(const json* target, std::optional<std::string>& label, std::string& error) {
  // Success with an empty label means no particular target, which is also the result for an absent
  // or null target.
  label.reset();
  if (!target || target->is_null()) return true;
  if (target->is_string()) {
    label = target->get<std::string>();
    return true;
  }
  if (!target->is_object() || !target->contains("kind") || !(*target)["kind"].is_string()) {
    error = "unknown event target: " + target->dump();
    return false;
  }
  const auto kind = (*target)["kind"].get<std::string>();
  if (kind == "Any") return true;
  // The kind is only checked, not kept: these four all reduce to the bare label.
  if ((kind == "Window" || kind == "Webview" || kind == "WebviewWindow" || kind == "AnyLabel") &&
      target->contains("label") && (*target)["label"].is_string()) {
    label = (*target)["label"].get<std::string>();
    return true;
  }
  error = "unknown event target: " + target->dump();
  return false;
}

}  // namespace

// True means the call has been answered, refusals included; the comma expressions reject first and
// then return true. False leaves the responder unused, so the caller can still answer.
bool EventFacility::handle(App& app, const std::string& command, Invoke& invoke) {
  auto& responder = *invoke.responder;
  std::string error;
  if (command == "listen") {
    const auto event = event_name(invoke, error);
    if (!event) return responder.reject_text(error), true;
    std::optional<std::string> target;
    if (!parse_target(member(invoke, "target"), target, error)) {
      return responder.reject_text(error), true;
    }
    const json* handler = member(invoke, "handler");
    // A parsed -1 or 1.5 is not an unsigned number and is refused here, before the conversion.
    if (!handler || !handler->is_number_unsigned()) {
      return responder.reject_text("the event handler must be a callback id"), true;
    }
    const auto id = app.events().listen(*event, invoke.window_label, invoke.page_id,
                                        std::move(target), handler->get<uint32_t>());
    responder.resolve(json(id));
    return true;
  }
  if (command == "unlisten") {
    const auto event = event_name(invoke, error);
    if (!event) return responder.reject_text(error), true;
    const json* id = member(invoke, "eventId");
    if (!id || !id->is_number_unsigned()) {
      return responder.reject_text("the event id must be a number"), true;
    }
    // The result is dropped, so removing a listener that is already gone also answers null.
    app.events().unlisten(*event, id->get<uint32_t>());
    responder.resolve(json(nullptr));
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    const auto event = event_name(invoke, error);
    if (!event) return responder.reject_text(error), true;
    const json* payload = member(invoke, "payload");
    const json value = payload ? *payload : json(nullptr);
    if (command == "emit") {
      app.emit(*event, value);
      responder.resolve(json(nullptr));
      return true;
    }
    std::optional<std::string> target;
    if (!parse_target(member(invoke, "target"), target, error)) {
      return responder.reject_text(error), true;
    }
    if (!target) {
      app.emit(*event, value);
    } else {
      // The label must name an existing window, even if a listener elsewhere registered for that
      // label.
      if (!app.window(*target)) {
        return responder.reject_text("unknown event target: no window with label `" + *target +
                                     "`"),
               true;
      }
      // Written once for all listeners, with non-ASCII characters escaped and invalid UTF-8
      // replaced instead of throwing.
      const std::string payload_json = value.dump(-1, ' ', true, json::error_handler_t::replace);
      for (const auto& l : app.events().listeners_for(*event, *target)) {
        // Looked up again for each listener, since its window can differ from the target; one
        // without a window is skipped.
        if (auto* window = app.window(l.window_label)) {
          window->eval(event_delivery_script(app.bridge_name(), l.page_id, l.handler, *event, l.id,
                                             payload_json));
        }
      }
    }
    responder.resolve(json(nullptr));
    return true;
  }
  return false;
}

}  // namespace shell
