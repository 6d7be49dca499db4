// The table compiled into the program, checked against this build's page
// output: same files, same bytes, and script digests that match them.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "assets/app_config.hpp"
#include "assets/content_type.hpp"
#include "assets/server.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as stored, which the size, content and digest comparisons rely on.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the page build, by URL path.
std::map<std::string, std::string> page_files() {
  std::map<std::string, std::string> files;
  const fs::path root = VARNOLOL_PAGE_DIR;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file()) files['/' + fs::relative(item.path(), root).generic_string()] = read(item.path());
  return files;
}

// The digest in the form a content security policy names it, without the quotes. The 32 hash bytes
// encode to 44 characters and a closing NUL, which fit the 64-byte buffer; the returned length
// leaves the NUL out.
std::string sha256_base64(const std::string& data) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), hash, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, hash, static_cast<int>(len));
  return "sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

class embedded_page : public testing::Test {
 protected:
  const assets::AssetTable& table = assets::embedded();
  // Read anew for each test, since the fixture is built once per test.
  const std::map<std::string, std::string> files = page_files();
};

TEST_F(embedded_page, holds_every_file_of_the_build_byte_for_byte) {
  ASSERT_FALSE(files.empty());
  std::set<std::string> paths;
  for (const auto& e : table.entries) {
    paths.emplace(e.path);
    auto file = files.find(std::string(e.path));
    // Must stop the test here: the lines below dereference `file`.
    ASSERT_NE(file, files.end()) << e.path << " is not in the page build";
    auto bytes = assets::decompress(e);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(e.size, file->second.size()) << e.path;
    // Compared inside EXPECT_TRUE, so a mismatch reports the path and does not print both files in
    // full.
    EXPECT_TRUE(*bytes == file->second) << e.path;
    EXPECT_EQ(e.content_type, assets::content_type(e.path)) << e.path;
  }
  // Each table path was found in the build above, so equal counts mean that no built file is
  // missing from the table.
  EXPECT_EQ(paths.size(), files.size());
  // Equal neighbours still pass as sorted, hence the separate check for unique paths below.
  EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
  EXPECT_EQ(paths.size(), table.entries.size()) << "paths are not unique";
}

TEST_F(embedded_page, script_digests_match_the_built_scripts) {
  int scripts = 0;
  for (const auto& e : table.entries) {
    // `at` throws for a path the build does not have, which fails the test.
    const std::string& bytes = files.at(std::string(e.path));
    if (e.path.ends_with(".js")) {
      ++scripts;
      EXPECT_EQ(e.content_type, "text/javascript");
      EXPECT_EQ(e.digest, sha256_base64(bytes)) << e.path;
    } else {
      EXPECT_TRUE(e.digest.empty()) << e.path;
    }
  }
  // Without this, a build with no scripts would pass with nothing compared.
  EXPECT_GT(scripts, 0);
}

TEST_F(embedded_page, policy_allows_exactly_the_inline_start_script) {
  const std::string& html = files.at("/index.html");
  std::set<std::string> expected;
  // Matches only the bare tag, so scripts with attributes are passed over. Moving on by 8, the
  // length of the tag, makes the digest cover just the text between the tags, as a browser hashes
  // it.
  for (auto at = html.find("<script>"); at != std::string::npos; at = html.find("<script>", at)) {
    at += 8;
    auto end = html.find("</script>", at);
    ASSERT_NE(end, std::string::npos);
    expected.insert(sha256_base64(html.substr(at, end - at)));
  }
  ASSERT_FALSE(expected.empty()) << "the page starts from an inline script";
  // As sets, the two sides compare without regard to order or repeats.
  std::set<std::string> actual(table.inline_script_digests.begin(), table.inline_script_digests.end());
  EXPECT_EQ(actual, expected);

  assets::server server(table, "https://ddragon.example.com");
  // The policy has to carry each digest in single quotes, or a browser would not take it as a
  // hash.
  for (const auto& d : expected) EXPECT_NE(server.policy().find("'" + d + "'"), std::string::npos);
}

TEST_F(embedded_page, root_and_unknown_paths_serve_the_korean_document) {
  assets::server server(table, "");
  // An unknown path is no error: it succeeds with the same document as the root.
  for (const char* path : {"/", "/index.html", "/no/such/page"}) {
    auto r = server.serve(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->content_type, "text/html");
    EXPECT_EQ(r->body, files.at("/index.html")) << path;
  }
  const std::string& html = files.at("/index.html");
  EXPECT_NE(html.find("<html lang=\"ko\">"), std::string::npos);
  std::string title = "<title>";
  title += app_config::product_name;
  title += "</title>";
  EXPECT_NE(html.find(title), std::string::npos);
}

TEST_F(embedded_page, build_stamp_answers_with_a_trailing_slash) {
  // The build's file has no trailing slash in its key, so the lookup has to cope with the extra
  // one.
  auto r = assets::server(table, "").serve("/_app/version.json/");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content_type, "application/json");
  EXPECT_EQ(r->body, files.at("/_app/version.json"));
}

TEST_F(embedded_page, font_is_served_whole) {
  // Found by extension, so the test does not depend on the font's file name.
  auto font = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.first.ends_with(".woff2"); });
  ASSERT_NE(font, files.end());
  auto r = assets::server(table, "").serve(font->first);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->content_type, "font/woff2");
  EXPECT_EQ(r->body.size(), font->second.size());
}

}  // namespace
