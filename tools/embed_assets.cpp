// Turns the page build's output folder into sources that compile it into the
// program: one Brotli stream per file, pulled in by an assembler file with
// .incbin, and a C++ table of paths, sizes, content types and script digests.
//
//   embed_assets <page folder> <output folder>
//
// Writes <output>/blobs/<n>.br, <output>/assets.S and <output>/asset_table.cpp,
// each only when its content changed, so unchanged pages cause no recompiling.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "assets/content_type.hpp"

namespace fs = std::filesystem;

namespace {

struct file {
  std::string path;  // URL path, "/index.html"
  std::string bytes;
  std::string compressed;
  std::string digest;  // scripts only
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_if_changed(const fs::path& p, const std::string& content) {
  std::error_code ec;
  if (fs::exists(p, ec) && read_file(p) == content) return;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + p.string());
}

std::string sha256_digest(std::string_view data) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), hash, &len, EVP_sha256(), nullptr))
    throw std::runtime_error("SHA-256 failed");
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, hash, static_cast<int>(len));
  return "sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n));
}

std::string hex_sha256(std::string_view data) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), hash, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", hash[i]);
    out += buf;
  }
  return out;
}

// Text compresses best at the top quality; large files (the font, itself
// already compressed) get a quicker setting that costs little size.
std::string brotli(std::string_view data, std::string_view type) {
  bool large = data.size() > (512u << 10);
  int quality = large ? 5 : BROTLI_MAX_QUALITY;
  BrotliEncoderMode mode = type.starts_with("font/") ? BROTLI_MODE_FONT
                           : type.starts_with("text/") || type.find("json") != std::string_view::npos ||
                                   type.find("svg") != std::string_view::npos
                               ? BROTLI_MODE_TEXT
                               : BROTLI_MODE_GENERIC;
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, 22, mode, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

// The texts of the <script> elements without a src attribute.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string_view::npos) {
    auto open_end = html.find('>', at);
    if (open_end == std::string_view::npos) break;
    auto close = html.find("</script>", open_end);
    if (close == std::string_view::npos) break;
    std::string_view tag = html.substr(at, open_end - at);
    if (tag.find(" src=") == std::string_view::npos) scripts.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return scripts;
}

// A C++ string literal; every byte outside a plain set as an octal escape.
std::string literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("/._-+=~@ ").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string url_path(const fs::path& relative) {
  std::string out;
  for (const auto& part : relative) out += "/" + part.string();
  return out;
}

int run(const fs::path& page, const fs::path& out_dir) {
  if (!fs::is_regular_file(page / "index.html")) throw std::runtime_error(page.string() + " holds no index.html");

  std::vector<file> files;
  for (const auto& item : fs::recursive_directory_iterator(page)) {
    if (!item.is_regular_file()) continue;
    file f;
    f.path = url_path(fs::relative(item.path(), page));
    f.bytes = read_file(item.path());
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const file& a, const file& b) { return a.path < b.path; });

  fs::create_directories(out_dir / "blobs");
  std::set<fs::path> blobs;
  std::ostringstream s, cpp;
  s << "/* Made by embed_assets from the page build; do not edit. */\n"
       "  .section .rodata.varnolol_assets,\"a\",@progbits\n";
  cpp << "// Made by embed_assets from the page build; do not edit.\n\n"
         "#include <cstdint>\n#include <string_view>\n\n#include \"assets/asset_table.hpp\"\n\n";

  std::size_t total = 0, total_compressed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    file& f = files[i];
    auto type = assets::content_type(f.path);
    f.compressed = brotli(f.bytes, type);
    if (type == "text/javascript") f.digest = sha256_digest(f.bytes);
    total += f.bytes.size();
    total_compressed += f.compressed.size();

    fs::path blob = fs::absolute(out_dir / "blobs" / (std::to_string(i) + ".br"));
    write_if_changed(blob, f.compressed);
    blobs.insert(blob);
    std::string blob_name = blob.string();
    if (blob_name.find_first_of("\"\\\n") != std::string::npos)
      throw std::runtime_error("unusable build path " + blob_name);

    std::string sym = "varnolol_asset_" + std::to_string(i);
    // The hash makes this file change whenever a blob does, which rebuilds it.
    s << "  .globl " << sym << "\n  .hidden " << sym << "\n  .type " << sym << ", @object\n"
      << "  .balign 16\n"
      << sym << ":\n  .incbin \"" << blob_name << "\" /* " << hex_sha256(f.compressed) << " */\n  .size " << sym
      << ", . - " << sym << "\n";
    cpp << "extern \"C\" const std::uint8_t " << sym << "[];\n";
  }
  s << "  .section .note.GNU-stack,\"\",@progbits\n";

  cpp << "\nnamespace assets {\nnamespace {\n\nconst entry entries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const file& f = files[i];
    cpp << "    {" << literal(f.path) << ", {varnolol_asset_" << i << ", " << f.compressed.size() << "}, "
        << f.bytes.size() << ", " << literal(assets::content_type(f.path)) << ", " << literal(f.digest) << "},\n";
  }
  cpp << "};\n\n";

  std::vector<std::string> inline_digests;
  for (const auto& f : files)
    if (f.path == "/index.html")
      for (auto script : inline_scripts(f.bytes)) inline_digests.push_back(sha256_digest(script));
  if (inline_digests.empty()) {
    cpp << "const AssetTable table{entries, {}};\n";
  } else {
    cpp << "const std::string_view inline_digests[] = {\n";
    for (const auto& d : inline_digests) cpp << "    " << literal(d) << ",\n";
    cpp << "};\n\nconst AssetTable table{entries, inline_digests};\n";
  }
  cpp << "\n}  // namespace\n\nconst AssetTable& embedded() { return table; }\n\n}  // namespace assets\n";

  write_if_changed(out_dir / "assets.S", s.str());
  write_if_changed(out_dir / "asset_table.cpp", cpp.str());
  for (const auto& item : fs::directory_iterator(out_dir / "blobs"))
    if (!blobs.count(fs::absolute(item.path()))) fs::remove(item.path());

  std::printf("embed_assets: %zu files, %zu bytes, %zu compressed\n", files.size(), total, total_compressed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_assets <page folder> <output folder>\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed_assets: %s\n", e.what());
    return 1;
  }
}
