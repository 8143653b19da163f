// A later start of the real program against whatever owns the program's name on the session
// bus: a running copy that takes the start, one that refuses it, one that is not this program,
// and one whose main loop hangs. The later start must never end silently with 0 when its start
// did not arrive.
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/bus_peer.hpp"
#include "support/private_desktop.hpp"

namespace {

// This initializer runs before main, so the environment is registered in time for gtest to set it
// up ahead of the first test. gtest owns the object and deletes it.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

constexpr const char* kName = "io.corvantis.desktop";
constexpr const char* kPath = "/io/corvantis/desktop";

constexpr const char* kActionsXml = R"XML(<node>
  <interface name="org.gtk.Actions">
    <method name="List"><arg type="as" direction="out"/></method>
    <method name="Describe">
      <arg type="s" direction="in"/><arg type="(bgav)" direction="out"/>
    </method>
    <method name="DescribeAll"><arg type="a{s(bgav)}" direction="out"/></method>
    <method name="Activate">
      <arg type="s" direction="in"/><arg type="av" direction="in"/>
      <arg type="a{sv}" direction="in"/>
    </method>
    <method name="SetState">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="a{sv}" direction="in"/>
    </method>
  </interface>
</node>)XML";

constexpr const char* kApplicationXml = R"XML(<node>
  <interface name="org.gtk.Application">
    <method name="Activate"><arg type="a{sv}" direction="in"/></method>
    <method name="Open">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/>
    </method>
    <method name="CommandLine">
      <arg type="o" direction="in"/><arg type="aay" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="out"/>
    </method>
  </interface>
</node>)XML";

enum class Owner { TakesTheStart, RefusesTheStart, NotThisProgram, Hangs };

// Owns the program's name and behaves as `owner` says.
class NameOwner {
 public:
  explicit NameOwner(Owner owner) : owner_(owner) {
    // NotThisProgram takes the name but exports no object, so a caller finds an owner with nothing
    // behind the path.
    if (owner != Owner::NotThisProgram) {
      const auto answer = [this](const std::string& method, GVariant*,
                                 GDBusMethodInvocation* invocation) {
        if (owner_ == Owner::Hangs) {
          std::lock_guard guard(mutex_);
          // The extra reference keeps the call alive after the handler returns. The caller gets no
          // reply until the destructor sends one, unless it gives up first.
          unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
          return;
        }
        if (method == "DescribeAll") {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{s(bgav)})", nullptr));
        } else if (method == "CommandLine") {
          // Counted before the reply and for a refusal as well, so the number tells how many
          // starts arrived, not how many were accepted.
          starts_ += 1;
          g_dbus_method_invocation_return_value(
              invocation, g_variant_new("(i)", owner_ == Owner::TakesTheStart ? 0 : 1));
        } else {
          g_dbus_method_invocation_return_value(invocation, nullptr);
        }
      };
      peer_.export_object(kActionsXml, kPath, answer);
      peer_.export_object(kApplicationXml, kPath, answer);
    }
    // The name comes last, so a program that sees it owned can already reach the exported objects.
    EXPECT_TRUE(peer_.own_name(kName));
  }
  // The body runs before the members are destroyed, so peer_ still exists while the held calls get
  // their error. Each reply gives up the reference taken in the handler.
  ~NameOwner() {
    std::lock_guard guard(mutex_);
    for (auto* invocation : unanswered_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Gone", "gone");
    }
  }
  int starts() const { return starts_.load(); }

 private:
  Owner owner_;
  test_support::BusPeer peer_;
  std::atomic<int> starts_{0};
  std::mutex mutex_;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

struct Outcome {
  // Lies outside the 0 to 255 of a real exit status, so a program that was not spawned or died
  // from a signal cannot pass for a success.
  int code = -1;
  std::string error_output;
};

// Waits for the program to end and sets no time limit, so with a hanging owner the return depends
// on the program giving up by itself.
Outcome start_program() {
  const char* argv[] = {CORVANTIS_PROGRAM, "--hidden", nullptr};
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  // The null environment lets the child inherit the test's own, including any session bus address.
  // Without a search flag, GLib does not look the program up in PATH.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                    &out, &err, &status, &error)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  Outcome outcome;
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.error_output = err ? err : "";
  return outcome;
}

TEST(SingleInstance, ALaterStartThatCannotHandOverSaysSoAndFails) {
  struct Case {
    const char* what;
    Owner owner;
    int code;
    bool explains;
  };
  const std::vector<Case> cases{
      {"a running copy takes the start", Owner::TakesTheStart, 0, false},
      {"a running copy refuses it", Owner::RefusesTheStart, shell::kHandOverFailedExitCode, true},
      {"the name's owner is not this program", Owner::NotThisProgram,
       shell::kHandOverFailedExitCode, true},
      {"the running copy hangs", Owner::Hangs, shell::kHandOverFailedExitCode, true},
  };
  for (const auto& c : cases) {
    NameOwner owner(c.owner);
    const auto outcome = start_program();
    EXPECT_EQ(outcome.code, c.code) << c.what << "\n" << outcome.error_output;
    const bool explained = outcome.error_output.find(
                               "Corvantis is already running, but this start could not "
                               "reach it") != std::string::npos;
    EXPECT_EQ(explained, c.explains) << c.what << "\n" << outcome.error_output;
    // Exit code 0 alone would also fit a start that got lost; exactly one CommandLine call shows
    // that it arrived, and only once.
    if (c.owner == Owner::TakesTheStart) {
      EXPECT_EQ(owner.starts(), 1);
    }
  }
}

}  // namespace
