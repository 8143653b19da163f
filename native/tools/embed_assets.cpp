// Build-time generator: reads every file of the web build's output folder, compresses it with
// brotli and writes a C++ source file holding a sorted constant table of the compressed files,
// plus the content-security-policy hashes of the scripts (all JavaScript files, and the inline
// scripts and styles of each HTML page).
//
// An output whose content would not change is left as it is, untouched, so that the build
// compiles and links nothing again when the page was built anew into the same files.
//
// usage: embed_assets <dist folder> <output .cpp>

#include <brotli/encode.h>
#include <glib.h>

#include "csp_hash.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

using tools::csp_hash;

struct PageHashes {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
};

// Inline <script> bodies (those without a src attribute) and <style> bodies of an HTML page.
PageHashes inline_hashes(const std::string& html) {
  PageHashes hashes;
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  static const std::regex style(R"(<style\b[^>]*>([\s\S]*?)</style\s*>)", std::regex::icase);
  static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
       it != std::sregex_iterator(); ++it) {
    if (std::regex_search((*it)[1].str(), src)) continue;
    if ((*it)[2].length() == 0) continue;
    hashes.scripts.push_back(csp_hash((*it)[2].str()));
  }
  for (auto it = std::sregex_iterator(html.begin(), html.end(), style);
       it != std::sregex_iterator(); ++it) {
    hashes.styles.push_back(csp_hash((*it)[1].str()));
  }
  return hashes;
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out << "0x" << hex[b >> 4] << hex[b & 15] << ',';
    if (i % 24 == 23) out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist folder> <output .cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  if (!fs::is_directory(dist)) {
    std::cerr << "embed_assets: " << dist << " is not a folder\n";
    return 1;
  }

  std::map<std::string, std::string> files;  // asset key -> plain bytes, sorted by key
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    files.emplace(key, read_file(entry.path()));
  }

  std::set<std::string> script_hashes;
  std::map<std::string, PageHashes> page_hashes;
  for (const auto& [key, data] : files) {
    if (key.ends_with(".js") || key.ends_with(".mjs")) script_hashes.insert(csp_hash(data));
    if (key.ends_with(".html")) page_hashes.emplace(key, inline_hashes(data));
  }

  fs::create_directories(output.parent_path());
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << "// Generated at build time from the web build's output. Do not edit.\n"
        << "#include \"context/asset_table.hpp\"\n\n"
        << "namespace corvantis::context {\nnamespace {\n";
    size_t index = 0;
    size_t compressed_total = 0;
    size_t plain_total = 0;
    for (const auto& [key, data] : files) {
      const std::string packed = compress(data);
      compressed_total += packed.size();
      plain_total += data.size();
      out << "// " << key << ": " << data.size() << " bytes, " << packed.size()
          << " compressed\n";
      out << "const unsigned char kBody" << index++ << "[] = {\n";
      write_bytes(out, packed);
      out << "0};\n";
    }
    out << "const AssetEntry kEntries[] = {\n";
    index = 0;
    for (const auto& [key, data] : files) {
      out << "  {" << cpp_string(key) << ", kBody" << index << ", sizeof kBody" << index
          << " - 1, " << data.size() << "},\n";
      ++index;
    }
    out << "};\n";
    out << "const std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : script_hashes) out << "  " << cpp_string(hash) << ",\n";
    out << "  \"\"};\n";
    index = 0;
    for (const auto& [key, hashes] : page_hashes) {
      out << "const shell::CspHash kPage" << index++ << "[] = {\n";
      for (const auto& h : hashes.scripts) out << "  {shell::CspHash::Kind::Script, " << cpp_string(h) << "},\n";
      for (const auto& h : hashes.styles) out << "  {shell::CspHash::Kind::Style, " << cpp_string(h) << "},\n";
      out << "  {shell::CspHash::Kind::Script, \"\"}};\n";
    }
    out << "const PageHashEntry kPages[] = {\n";
    index = 0;
    for (const auto& [key, hashes] : page_hashes) {
      out << "  {" << cpp_string(key) << ", kPage" << index << ", "
          << hashes.scripts.size() + hashes.styles.size() << "},\n";
      ++index;
    }
    out << "  {\"\", nullptr, 0}};\n";
    out << "}  // namespace\n\n"
        << "const AssetTable kAssetTable{\n"
        << "    std::span<const AssetEntry>(kEntries, " << files.size() << "),\n"
        << "    std::span<const std::string_view>(kScriptHashes, " << script_hashes.size() << "),\n"
        << "    std::span<const PageHashEntry>(kPages, " << page_hashes.size() << ")};\n\n"
        << "}  // namespace corvantis::context\n";
    std::cout << "embed_assets: " << files.size() << " files, " << plain_total << " bytes, "
              << compressed_total << " compressed, " << script_hashes.size()
              << " script hashes\n";
  }
  std::error_code error;
  if (fs::is_regular_file(output, error) && read_file(output) == read_file(temp)) {
    fs::remove(temp);
    std::cout << "embed_assets: " << output.filename().string() << " is unchanged\n";
    return 0;
  }
  fs::rename(temp, output);
  return 0;
}
