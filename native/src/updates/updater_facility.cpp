#include "updates/updater_facility.hpp"

#include "updates/feed_updater.hpp"

namespace corvantis::updates {
namespace {

// True once the runtime's workers were told to stop: the app is ending.
bool runtime_stopping(shell::App& app) {
  const auto executor = app.runtime().executor();
  const auto* io = executor.target<asio::io_context::executor_type>();
  return io && io->context().stopped();
}

}  // namespace

UpdaterFacility::UpdaterFacility() : factory_(&make_feed_updater) {}

ObtainedUpdater make_feed_updater(shell::App& app) {
  auto settings = updater_settings(app.context(), build_installer_kind());
  if (auto* error = std::get_if<UpdateError>(&settings)) return *error;
  auto& ready = std::get<UpdaterSettings>(settings);
  ready.cancelled = [&app] { return runtime_stopping(app); };
  return std::make_shared<FeedUpdater>(std::move(ready));
}

}  // namespace corvantis::updates
