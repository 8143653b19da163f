/*
 * Unpacks the page's two labels, passes them to tray_labels and answers the page once: null on
 * success, otherwise a rejection with the text of what failed.
 */
#include "tray/tray_commands.hpp"

#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "tray/tray.hpp"

namespace corvantis::tray {

void tray_labels_command(shell::Invoke& invoke) {
  shell::CommandArgs args(invoke.command, invoke);
  const auto open = args.text("open");
  const auto quit = args.text("quit");
  if (!open || !quit) return invoke.responder->reject_text(args.refusal());
  if (auto error = tray_labels(*invoke.app, *open, *quit)) {
    return invoke.responder->reject_text(*error);
  }
  invoke.responder->resolve(nlohmann::json(nullptr));
}

}  // namespace corvantis::tray
