// The UndefinedBehaviorSanitizer suppressions that the sanitizer runs load skip the false report
// they are written for: shared_ptr's instrumented code reporting an "invalid vptr" on an object
// from a library built without RTTI. An entry of the wrong form loads without complaint and
// skips nothing, so the file is tried on the smallest such case, built here with the machine's
// compiler by testing/sanitizers/check-ubsan-suppressions.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UbsanSuppressions, SkipTheInvalidVptrReportOfSharedPtrCodeOnAnObjectWithoutRtti) {
  const std::string check =
      std::string(CORVANTIS_SOURCE_DIR) + "/testing/sanitizers/check-ubsan-suppressions";
  const char* argv[] = {check.c_str(), nullptr};
  g_autofree gchar* output = nullptr;
  g_autofree gchar* errors = nullptr;
  gint status = -1;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                           nullptr, &output, &errors, &status, &error))
      << error->message;
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output << errors;
}

}  // namespace
