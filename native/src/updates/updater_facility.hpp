// The app's updater facility: gives the update steps an updater built from the app
// configuration's updater settings. It answers no command of the page.
#pragma once

#include <functional>

#include "shell/app.hpp"
#include "shell/facility.hpp"
#include "updates/updater.hpp"

namespace corvantis::updates {

class UpdaterFacility final : public shell::Facility {
 public:
  using Factory = std::function<ObtainedUpdater(shell::App&)>;

  // The program's own: a `FeedUpdater` for this build's installer kind.
  UpdaterFacility();
  explicit UpdaterFacility(Factory factory) : factory_(std::move(factory)) {}

  std::string name() const override { return "updater"; }

  ObtainedUpdater obtain(shell::App& app) const { return factory_(app); }

 private:
  Factory factory_;
};

// A `FeedUpdater` from the app's configuration; its transfers stop when the app's async runtime
// stops.
ObtainedUpdater make_feed_updater(shell::App& app);

}  // namespace corvantis::updates
