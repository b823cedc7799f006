// The names of a dataset download's directory and episode files.
#include "commands/datasets/download/names.h"

#include <filesystem>

#include <fmt/core.h>
#include <unicode/uchar.h>

#include "base/utf8.h"

namespace datasets::download {

namespace {

// Turns dataset names and episode IDs into names for the file system. keeps judges one code point,
// safe_name applies it across a text, and the directory and episode names are both built on
// safe_name's result. manifest_prefix works the other way round, reading a name back from a
// directory path.
bool keeps(char32_t c) {
  return c == '-' || c == '.' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         u_isdigit(static_cast<UChar32>(c)) || u_charType(static_cast<UChar32>(c)) == U_LETTER_NUMBER ||
         u_charType(static_cast<UChar32>(c)) == U_OTHER_NUMBER;
}

}  // namespace

std::string safe_name(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    const qv::utf8::Decoded d = qv::utf8::next(text, i);
    if (d.ok && keeps(d.cp)) {
      out.append(text.substr(i, d.len));
      in_run = false;
    } else if (!in_run) {
      // "a/ b" becomes "a-b", but a '-' already in the text is kept without opening a run, so "a-
      // b" becomes "a--b".
      out.push_back('-');
      in_run = true;
    }
    i += d.len;
  }
  return out;
}

std::string default_directory_name(std::string_view dataset_name, std::int64_t version) {
  std::string safe = safe_name(dataset_name);
  std::size_t begin = safe.find_first_not_of('-');
  std::string_view rest;
  if (begin != std::string::npos) {
    std::size_t end = safe.find_last_not_of('-');
    rest = std::string_view(safe).substr(begin, end - begin + 1);
  }
  // The first 64 characters, not bytes.
  std::size_t cut = 0;
  // Steps by decoded length so that the cut can't fall inside a multi-byte character.
  for (int n = 0; n < 64 && cut < rest.size(); ++n) cut += qv::utf8::next(rest, cut).len;
  std::string name(rest.substr(0, cut));
  if (name.empty()) name = "dataset";
  return fmt::format("{}-v{}", name, version);
}

std::string episode_file_name(std::uint64_t index, std::string_view episode_id) {
  // Four digits are a minimum: 7 gives "0007", 12345 is printed whole.
  return fmt::format("episode_{:04}_{}.mcap", index, safe_name(episode_id));
}

std::string manifest_prefix(const std::string& directory, std::string_view fallback) {
  std::error_code ec;
  // Resolving first lets "." or a symlink yield the real directory's name.
  std::filesystem::path resolved = std::filesystem::canonical(directory, ec);
  if (ec) resolved = directory;
  std::filesystem::path last = resolved.filename();
  std::string name = last.string();
  // A root path has an empty filename and so takes the fallback.
  if (name.empty() || name == "." || name == ".." || !qv::utf8::valid(name)) {
    return std::string(fallback);
  }
  return name;
}

}  // namespace datasets::download
