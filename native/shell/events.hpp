// Events from the native side to the page: listeners registered by the page's windows, and the
// "event" facility through which the page listens, stops listening and emits.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facility.hpp"

namespace shell {

struct EventListener {
  uint32_t id = 0;
  std::string event;
  std::string window_label;  // the window whose page listens
  std::string page_id;       // the document that listens (the bridge's token)
  std::optional<std::string> target_label;  // listens only to events sent to this label
  uint32_t handler = 0;  // the page's callback id
};

class Events {
 public:
  uint32_t listen(std::string event, std::string window_label, std::string page_id,
                  std::optional<std::string> target_label, uint32_t handler);
  // Drops every listener of a window's page: its document is gone (a reload, a new page, or
  // its web process ended), and with it the callbacks the listeners name.
  void forget_window(std::string_view window_label);
  bool unlisten(std::string_view event, uint32_t id);
  // The listeners an event reaches: all of its name, or only those of one target label.
  std::vector<EventListener> listeners_for(std::string_view event,
                                           std::optional<std::string_view> target) const;
  // Event names are made of letters, digits, '-', '/', ':' and '_'.
  static bool valid_name(std::string_view name);

 private:
  mutable std::mutex mutex_;
  uint32_t next_id_ = 1;
  std::vector<EventListener> listeners_;
};

// "plugin:event|listen", "unlisten", "emit", "emit_to".
class EventFacility final : public Facility {
 public:
  std::string name() const override { return "event"; }
  bool handle(App& app, const std::string& command, Invoke& invoke) override;
};

// The script that calls a page callback with one event; only the document `page_id` takes it.
std::string event_delivery_script(std::string_view bridge_name, const std::string& page_id,
                                  uint32_t handler,
                                  const std::string& event, uint32_t id,
                                  const std::string& payload_json);

}  // namespace shell
