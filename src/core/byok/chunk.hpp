#pragma once

// Cuts a text for speech into chunks at sentence ends, so that each chunk is
// one request to the hosted speech function.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace byok::tts {

// The most characters per chunk of a whole-text request.
inline constexpr std::size_t max_chunk_chars = 240;

// Sentences end after ".", "!" or "?" (these ASCII marks only: "3.5" ends one
// after the point, "。" and "！" end none); the blanks after a mark start the
// next sentence. Sentences are packed in order into chunks of at most
// `max_chars` characters (code points); a single sentence longer than that
// is a chunk of its own and is never split. Chunks are not trimmed: joined
// again they give the text back, less the white space after its last mark.
// Never empty: a text without anything else but white space gives itself.
std::vector<std::string> split_text_chunks(std::string_view text, std::size_t max_chars);

}  // namespace byok::tts
