/*
 * Checks how a table of brotli-compressed assets is searched, unpacked and served with its
 * headers, without needing real built assets. A fake_table compresses short texts in memory and
 * lays out the sorted entries that assets::find, assets::server and
 * assets::content_security_policy read. A request path goes through find to an entry and through
 * decompress to bytes, and serve adds the media type and the policy header or returns an error
 * text. The parameterised suites hold their cases as rows of name, input and expected output. The
 * read-only table from site() is shared, while tests that damage entries build their own.
 */
#include "assets/server.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "assets/content_type.hpp"

namespace {

std::string compress(std::string_view data) {
  // The library's bound is the worst case for one-shot compression. size enters the call as the
  // buffer's capacity and leaves as the number of bytes written, and the final resize cuts off the
  // zero padding that would otherwise follow the stream.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                        &size, reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A table built at run time: each file's content is its own path, so the
// served bytes show which entry answered.
class fake_table {
 public:
  explicit fake_table(std::vector<std::string> paths, std::vector<std::string_view> inline_digests = {})
      : inline_(std::move(inline_digests)) {
    // Sorting comes first so that the entries end up in path order whatever order the caller gave:
    // {"/index.html", "/app.js"} puts /app.js at index 0. paths_, blobs_ and entries_ share one
    // index.
    std::sort(paths.begin(), paths.end());
    for (auto& p : paths) {
      paths_.push_back(p);
      blobs_.push_back(compress(p));
    }
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const auto& blob = blobs_[i];
      // compressed points into blobs_[i] and does not own the bytes. size is the length after
      // unpacking, so /app.js promises 7 bytes however long its brotli stream is.
      entries_.push_back({.path = paths_[i],
                          .compressed = {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()},
                          .size = paths_[i].size(),
                          .content_type = assets::content_type(paths_[i]),
                          .digest = {}});
    }
    // Set last, once entries_ has stopped growing, because a reallocation would move the entries
    // away from a view taken earlier.
    table_ = {entries_, inline_};
  }

  const assets::AssetTable& table() const { return table_; }
  // A change made through this reference is seen through table() too, even by a server that was
  // built before the change.
  std::vector<assets::entry>& entries() { return entries_; }

 private:
  // Deques, because push_back leaves existing elements in place and views into earlier strings
  // stay valid while later ones are added. A growing vector could move short strings, whose
  // characters live inside the string object itself.
  std::deque<std::string> paths_, blobs_;
  std::vector<assets::entry> entries_;
  // These are views: the digest text belongs to the caller and has to outlive the table.
  std::vector<std::string_view> inline_;
  assets::AssetTable table_;
};

const fake_table& site() {
  static const fake_table t({"/index.html", "/_app/version.json", "/about.html", "/guide.html", "/guide/index.html",
                             "/docs/index.html", "/fonts/My Font.woff2", "/\xED\x95\x9C.txt",
                             "/_app/immutable/entry/start.js"});
  return t;
}

struct lookup_case {
  const char* name;
  const char* request;
  const char* answer;
};

// googletest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const lookup_case& c, std::ostream* os) { *os << c.name; }

class lookup_order : public testing::TestWithParam<lookup_case> {};

TEST_P(lookup_order, answers_with_the_first_match) {
  const auto& c = GetParam();
  const assets::entry* e = assets::find(site().table(), c.request);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, c.answer);
  auto body = assets::decompress(*e);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, c.answer);
}

// /guide/ loses one slash, and /guide.html then wins over /guide/index.html. /_app/version.json//
// still ends in a slash after losing one, matches nothing and falls back to /index.html. %ED%95%9C
// decodes to the three UTF-8 bytes of the stored name, while %zz is no hex pair and leads to the
// fallback. The lambda makes the row's name the test name, so names must be unique and use
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    paths, lookup_order,
    testing::Values(lookup_case{"root", "/", "/index.html"}, lookup_case{"empty", "", "/index.html"},
                    lookup_case{"document", "/index.html", "/index.html"},
                    lookup_case{"exact_file", "/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js"},
                    lookup_case{"one_trailing_slash_dropped", "/_app/version.json/", "/_app/version.json"},
                    lookup_case{"only_one_trailing_slash_dropped", "/_app/version.json//", "/index.html"},
                    lookup_case{"html_suffix", "/about", "/about.html"},
                    lookup_case{"html_suffix_before_folder_index", "/guide", "/guide.html"},
                    lookup_case{"trailing_slash_then_html_suffix", "/guide/", "/guide.html"},
                    lookup_case{"folder_index", "/docs", "/docs/index.html"},
                    lookup_case{"percent_escape", "/fonts/My%20Font.woff2", "/fonts/My Font.woff2"},
                    lookup_case{"utf8_escapes", "/%ED%95%9C.txt", "/\xED\x95\x9C.txt"},
                    lookup_case{"malformed_escape_falls_back", "/about%zz", "/index.html"},
                    lookup_case{"missing_file_gets_document", "/missing.js", "/index.html"},
                    lookup_case{"folder_without_index", "/_app", "/index.html"},
                    lookup_case{"dot_segments_not_resolved", "/guide/../about", "/index.html"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(assets_server, serves_bytes_type_and_policy) {
  std::vector<std::string_view> inline_digests{"sha256-AAAA", "sha256-BBBB"};
  fake_table t({"/index.html", "/app.js"}, inline_digests);
  assets::server server(t.table(), "https://ddragon.example.com");

  auto r = server.serve("/app.js");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "/app.js");
  EXPECT_EQ(r->content_type, "text/javascript");
  // Asserted rather than expected, because headers[0] is read next.
  ASSERT_EQ(r->headers.size(), 1u);
  EXPECT_EQ(r->headers[0].first, "Content-Security-Policy");
  const std::string& csp = r->headers[0].second;
  // The closing semicolon is part of the searched text, so an extra source at the end of the
  // directive would make the search fail. object-src is searched without one and may therefore end
  // the policy.
  EXPECT_NE(csp.find("default-src 'self';"), std::string::npos) << csp;
  EXPECT_NE(csp.find("script-src 'self' 'sha256-AAAA' 'sha256-BBBB';"), std::string::npos) << csp;
  EXPECT_NE(csp.find("img-src 'self' https://ddragon.example.com;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("media-src 'self' blob:;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos) << csp;
}

struct origin_case {
  const char* name;
  const char* base;
  const char* img_src;
};

void PrintTo(const origin_case& c, std::ostream* os) { *os << c.name; }

class policy_image_origin : public testing::TestWithParam<origin_case> {};

TEST_P(policy_image_origin, keeps_only_a_plain_origin) {
  fake_table t({"/index.html"});
  auto csp = assets::content_security_policy(t.table(), GetParam().base);
  // With the semicolon appended, a row that expects img-src 'self' passes when nothing of the base
  // was added behind it.
  EXPECT_NE(csp.find(std::string(GetParam().img_src) + ";"), std::string::npos) << csp;
}

INSTANTIATE_TEST_SUITE_P(
    bases, policy_image_origin,
    testing::Values(origin_case{"origin", "https://ddragon.example.com", "img-src 'self' https://ddragon.example.com"},
                    origin_case{"path_dropped", "https://cdn.example.com/dd/",
                                "img-src 'self' https://cdn.example.com"},
                    origin_case{"loopback_with_port", "http://127.0.0.1:8443", "img-src 'self' http://127.0.0.1:8443"},
                    origin_case{"injection_refused", "https://x.example; script-src *", "img-src 'self'"},
                    origin_case{"not_a_url", "ddragon", "img-src 'self'"}, origin_case{"empty", "", "img-src 'self'"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(assets_server, damaged_entry_is_an_error_not_garbage) {
  fake_table t({"/index.html", "/app.js"});
  // Index 0 is /app.js because the table sorts its paths; the assertion below guards that
  // assumption.
  auto& app = t.entries()[0];
  ASSERT_EQ(app.path, "/app.js");
  app.size += 1;  // the stream ends before the promised size
  assets::server server(t.table(), "");
  auto r = server.serve("/app.js");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "asset /app.js is damaged");

  // Changed after the server was built, so the server has to read the entries through the table.
  // Here the stream itself is cut in half and decoding cannot finish; the request for / leads to
  // this same entry.
  auto& index = t.entries()[1];
  ASSERT_EQ(index.path, "/index.html");
  index.compressed = index.compressed.first(index.compressed.size() / 2);
  EXPECT_FALSE(server.serve("/"));
}

// Unmatched paths otherwise end at /index.html. With that entry absent, find gives a null pointer
// and serve returns an error that names the request path.
TEST(assets_server, without_a_document_nothing_answers) {
  fake_table t({"/app.js"});
  EXPECT_EQ(assets::find(t.table(), "/"), nullptr);
  EXPECT_NE(assets::find(t.table(), "/app.js"), nullptr);
  assets::server server(t.table(), "");
  auto r = server.serve("/missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no asset answers /missing");
}

struct type_case {
  const char* name;
  const char* path;
  const char* type;
};

void PrintTo(const type_case& c, std::ostream* os) { *os << c.name; }

class content_types : public testing::TestWithParam<type_case> {};

TEST_P(content_types, by_file_kind) { EXPECT_EQ(assets::content_type(GetParam().path), GetParam().type); }

// The suffix starts at the last dot of the last path segment: app.DW3RYPIq.js counts as .js, while
// the dot in /v1.js/readme belongs to a folder and is ignored. Letter case does not matter, and an
// unknown or missing suffix gives application/octet-stream.
INSTANTIATE_TEST_SUITE_P(
    kinds, content_types,
    testing::Values(type_case{"html", "/index.html", "text/html"},
                    type_case{"script", "/_app/immutable/entry/app.DW3RYPIq.js", "text/javascript"},
                    type_case{"module_script", "/a.mjs", "text/javascript"},
                    type_case{"upper_case_suffix", "/A.JS", "text/javascript"},
                    type_case{"style", "/_app/immutable/assets/0.CKmLzjPX.css", "text/css"},
                    type_case{"json", "/_app/version.json", "application/json"},
                    type_case{"png", "/favicon.png", "image/png"}, type_case{"svg", "/logo.svg", "image/svg+xml"},
                    type_case{"text", "/fonts/Pretendard-LICENSE.txt", "text/plain"},
                    type_case{"woff2", "/_app/immutable/assets/PretendardVariable.CJuje-Rk.woff2", "font/woff2"},
                    type_case{"ttf", "/fonts/Pretendard-Variable.ttf", "font/ttf"},
                    type_case{"no_suffix", "/LICENSE", "application/octet-stream"},
                    type_case{"dot_in_folder_only", "/v1.js/readme", "application/octet-stream"},
                    type_case{"unknown_suffix", "/a.wasm", "application/octet-stream"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
