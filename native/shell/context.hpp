// What an application built on the shell is made from: its configuration (identity, windows,
// security policy, facility settings), its package facts, its default window icon, the page's
// permission set and the store of the page's files. Built once before the application, read-only
// afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.hpp"
#include "shell/permissions.hpp"
#include "shell/semver.hpp"

namespace shell {

// One window of the window description format. Members keep the format's defaults unless the
// application sets them.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool center = false;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
};

struct SecurityConfig {
  std::optional<std::string> csp;      // the policy a release build serves
  std::optional<std::string> dev_csp;  // used only against a development server
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS id: single-instance name, data folder name
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::string dev_url;         // development server address
  std::string frontend_dist;   // the web build's output folder, relative to the native project
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, not premultiplied
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  AppConfig config;
  std::unique_ptr<Assets> assets;
  std::optional<Image> default_window_icon;
  PackageInfo package_info;
  Permissions permissions;
};

}  // namespace shell
