/*
 * Runs the credential store against the desktop's real secret service and checks the outcome from
 * outside with the keyring helpers and secret-tool. Both directions are covered: entries the store
 * writes are looked up by other means, and entries made elsewhere are read through the store. All
 * tests share one service name and one account per process, which is cleared after each test.
 */
#include "platform/credential_store.hpp"

#include <gtest/gtest.h>

#include "session_support.hpp"

namespace {

using namespace session_test;

constexpr platform::CredentialStore::Limit kLimit{5000};

class SecretServiceStore : public ::testing::Test {
 protected:
  void SetUp() override { require_secret_service(); }
  void TearDown() override {
    command_output("secret-tool clear service io.corvantis.desktop account '" + account + "'");
  }
  const std::string service = "io.corvantis.desktop";
  // The process id keeps test runs that go on at the same time from touching each other's entry.
  const std::string account = "refresh-token@store-test-" + std::to_string(getpid());
  platform::CredentialStore store = platform::secret_service_store();
};

TEST_F(SecretServiceStore, WritesReadsOverwritesAndDeletes) {
  auto read = store.read(service, account, kLimit);
  EXPECT_FALSE(read.error.has_value());
  EXPECT_FALSE(read.secret.has_value());

  EXPECT_FALSE(store.write(service, account, "first", kLimit).has_value());
  EXPECT_EQ(keyring_lookup(account), "first");
  EXPECT_FALSE(store.write(service, account, "second \xC8\x9B", kLimit).has_value());
  EXPECT_EQ(store.read(service, account, kLimit).secret, "second \xC8\x9B");
  // One entry per account: the write replaced the secret instead of adding an item.
  const std::string items = command_output(
      "secret-tool search --all service io.corvantis.desktop account '" + account + "' 2>&1");
  // Each item in the search output begins with its path in square brackets, so counting "[/"
  // counts the items.
  size_t count = 0;
  for (size_t at = items.find("[/"); at != std::string::npos; at = items.find("[/", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << items;

  EXPECT_FALSE(store.remove(service, account, kLimit).has_value());
  EXPECT_EQ(keyring_lookup(account), "");
  EXPECT_FALSE(store.read(service, account, kLimit).secret.has_value());
  // Deleting what is not there is no failure.
  EXPECT_FALSE(store.remove(service, account, kLimit).has_value());
}

TEST_F(SecretServiceStore, FindsAnEntryMadeByAnotherTool) {
  keyring_store(account, "from-secret-tool");
  EXPECT_EQ(store.read(service, account, kLimit).secret, "from-secret-tool");
  // The service name is part of the lookup, so the same account under another service finds
  // nothing.
  EXPECT_FALSE(store.read("another.service", account, kLimit).secret.has_value());
}

TEST_F(SecretServiceStore, ACollectionThatIsNotThereRefusesTheWrite) {
  keyring_store(account, "kept");
  auto refusing = refusing_store();
  const auto error = refusing.write(service, account, "new", kLimit);
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->empty());
  // The entry stored beforehand shows that a refused write leaves the old secret in place.
  EXPECT_EQ(keyring_lookup(account), "kept");
}

}  // namespace
