/*
 * Answers the page's notification commands and builds the script that routes the web page's
 * Notification object to them. on_build has to store the bridge name before page_script runs,
 * since the script finds the bridge on window by that name. In handle, permission questions get
 * fixed answers at once, while notify checks its options, starts the display and leaves the answer
 * to a callback. The script turns that answer into a show or an error event.
 */
#include "shell/notification_facility.hpp"

#include "platform/notifier.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"

namespace shell {

using nlohmann::json;

void NotificationFacility::on_build(App& app) { bridge_name_ = app.bridge_name(); }

std::string NotificationFacility::page_script() const {
  return notification_page_script(bridge_name_);
}

bool NotificationFacility::handle(App& app, const std::string& command, Invoke& invoke) {
  auto& responder = *invoke.responder;
  // The desktop has no per-application switch that the program could ask: notifications are
  // the notification server's to show or to silence.
  if (command == "is_permission_granted") {
    responder.resolve(json(true));
    return true;
  }
  if (command == "request_permission") {
    responder.resolve(json("granted"));
    return true;
  }
  // False means the command is not this facility's. Every path below returns true, because a
  // refused call has been answered as well.
  if (command != "notify") return false;

  CommandArgs args(command, invoke);
  const auto* options = args.raw("options");
  // A missing key and a value that is no object are refused alike; the message says "nothing" for
  // the first and describes the value for the second.
  if (!options || !options->is_object()) {
    args.refuse("options", "expected an object with a title and a body, found " +
                               (options ? CommandArgs::describe_found(*options) : "nothing"));
    responder.reject_text(args.refusal());
    return true;
  }
  const auto title = options->find("title");
  if (title == options->end() || !title->is_string()) {
    args.refuse("options", "the notification's title must be a string");
    responder.reject_text(args.refusal());
    return true;
  }
  std::string body;
  // A missing or null body counts as empty text; a body of any other type than string is refused.
  if (const auto b = options->find("body"); b != options->end() && !b->is_null()) {
    if (!b->is_string()) {
      args.refuse("options", "the notification's body must be a string");
      responder.reject_text(args.refusal());
      return true;
    }
    body = b->get<std::string>();
  }
  // The callback captures invoke.responder itself rather than the local reference, because it may
  // run after handle has returned.
  platform::show_notification_async(
      app.context().config.product_name, title->get<std::string>(), body,
      [responder = invoke.responder](std::optional<std::string> error) {
        responder->settle(error);
      });
  return true;
}

std::string notification_page_script(const std::string& bridge_name) {
  // The name is spliced into the lookup, so "demo" makes the script read window.__demo_SHELL__ and
  // stop if that is absent. The first permission query changes `permission` only while it is still
  // 'default', so a late reply cannot overwrite what requestPermission has settled.
  return R"JS((() => {
  'use strict';
  const shell = window.__)JS" +
         bridge_name + R"JS(_SHELL__;
  if (!shell) return;
  const invoke = shell.invoke;
  let permission = 'default';
  const settle = (answer) => {
    if (answer === 'granted' || answer === 'denied') permission = answer;
    return permission;
  };
  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      }
      const given = options || {};
      this.title = String(title);
      this.body = given.body === undefined || given.body === null ? '' : String(given.body);
      this.tag = given.tag === undefined ? '' : String(given.tag);
      this.data = given.data === undefined ? null : given.data;
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      const fire = (type) => {
        const event = new Event(type);
        this.dispatchEvent(event);
        const handler = this['on' + type];
        if (typeof handler === 'function') handler.call(this, event);
      };
      invoke('plugin:notification|notify', { options: { title: this.title, body: this.body } })
        .then(() => fire('show'), () => fire('error'));
    }
    close() {}
    static get permission() {
      return permission;
    }
    static get maxActions() {
      return 0;
    }
    static requestPermission(callback) {
      const answer = invoke('plugin:notification|request_permission').then(settle, () => permission);
      if (typeof callback === 'function') answer.then(callback);
      return answer;
    }
  }
  Object.defineProperty(window, 'Notification', {
    value: Notification, writable: false, configurable: false, enumerable: false,
  });
  invoke('plugin:notification|is_permission_granted').then(
    (granted) => { if (granted === true && permission === 'default') permission = 'granted'; },
    () => {});
})();
)JS";
}

}  // namespace shell
