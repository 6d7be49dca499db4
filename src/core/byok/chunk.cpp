#include "byok/chunk.hpp"

#include "text/text.hpp"

namespace byok::tts {

namespace {

bool ends_sentence(char c) { return c == '.' || c == '!' || c == '?'; }

}  // namespace

std::vector<std::string> split_text_chunks(std::string_view text, std::size_t max_chars) {
  // Sentences and chunks are runs of the text: each is kept as its end, and
  // a chunk grows by taking the next sentence up to that sentence's end. The
  // marks are ASCII, so cutting at their bytes never splits a character.
  std::vector<std::string> chunks;
  std::size_t chunk_begin = 0;
  std::size_t chunk_end = 0;
  std::size_t chunk_chars = 0;

  auto take_sentence = [&](std::size_t begin, std::size_t end) {
    const std::size_t chars = text::code_points(text.substr(begin, end - begin));
    if (chunk_end > chunk_begin && chunk_chars + chars > max_chars) {
      chunks.emplace_back(text.substr(chunk_begin, chunk_end - chunk_begin));
      chunk_begin = begin;
      chunk_chars = 0;
    }
    chunk_end = end;
    chunk_chars += chars;
  };

  std::size_t sentence_begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ends_sentence(text[i])) {
      take_sentence(sentence_begin, i + 1);
      sentence_begin = i + 1;
    }
  }
  // The rest after the last mark counts only when it holds more than white space.
  if (!text::is_blank(text.substr(sentence_begin))) take_sentence(sentence_begin, text.size());

  const std::string_view last = text.substr(chunk_begin, chunk_end - chunk_begin);
  if (!text::is_blank(last)) chunks.emplace_back(last);
  if (chunks.empty()) chunks.emplace_back(text);
  return chunks;
}

}  // namespace byok::tts
