// Times resolve_asset for the start page (decompression plus the policy rewrite) and for the
// main bundle (the largest file), as the web view asks for them at start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "context/app_config.hpp"
#include "context/asset_store.hpp"
#include "shell/asset_resolver.hpp"

namespace {

// Makes 200 identical calls one after another and sorts their times, so a slow first call or a
// scheduling hiccup barely moves the result. bytes is an output: it ends up as the body size of
// the last call.
double median_us(const std::string& uri, const corvantis::context::AssetStore& store,
                 const std::string& policy, size_t& bytes) {
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = shell::resolve_asset(store, policy, "corvantis://localhost", uri,
                                             "corvantis://localhost");
    const auto end = std::chrono::steady_clock::now();
    // Read after the end stamp, so this stays outside the measured time.
    bytes = answer.body.size();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(samples.begin(), samples.end());
  // With 200 samples this is index 100, the upper of the two middle values, not their average.
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  corvantis::context::AssetStore store(corvantis::context::kAssetTable);
  const std::string policy = corvantis::context::production_policy("http://127.0.0.1:47800");
  std::string bundle;
  size_t largest = 0;
  for (const auto& entry : store.table().entries) {
    // Sizes are compared unpacked; on a tie the earlier entry stays.
    if (entry.key.ends_with(".js") && entry.plain_size > largest) {
      largest = entry.plain_size;
      bundle = std::string(entry.key);
    }
  }
  size_t bytes = 0;
  const double page = median_us("corvantis://localhost/", store, policy, bytes);
  std::printf("resolve_asset start page      %8.1f us median (%zu bytes)\n", page, bytes);
  // The key follows the host directly, so it must bring its own leading slash. This call
  // overwrites bytes, hence the start page is printed first.
  const double main_bundle =
      median_us("corvantis://localhost" + bundle, store, policy, bytes);
  std::printf("resolve_asset main bundle     %8.1f us median (%zu bytes, %s)\n", main_bundle,
              bytes, bundle.c_str());
  return 0;
}
