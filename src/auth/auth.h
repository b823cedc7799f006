// Sign-in commands: device-code login, API-key configuration and the sign-in status.
//
// `auth login` and `auth configure-api-key` are local commands that the main task calls directly
// with the streams it holds; `auth info` is reached through the router with the loaded runtime.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/outcome.h"

namespace runtime {
struct Runtime;
}

namespace cli {
class InputReader;
class OutputWriter;
}

namespace auth {

// The line source a prompt reads from (the main task's standard input is adapted to it).
class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line with its line feed, or the rest of the input when no line feed follows; empty text
  // at end of input. A failure carries the I/O error's text ("... (os error N)").
  virtual qv::Result<std::string, std::string> read_line() = 0;
  // The descriptor behind the reader when it is a terminal (so a prompt can switch echo off), else -1.
  virtual int terminal_fd() const { return -1; }
};

// Where the instructions and the prompt go (the main task's standard output is adapted to it).
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all bytes or fails with the I/O error's text.
  virtual qv::Result<void, std::string> write_all(std::string_view bytes) = 0;
  virtual qv::Result<void, std::string> flush() = 0;
};

// LineReader over a file descriptor, reading in blocks into its own buffer.
class FdLineReader final : public LineReader {
 public:
  explicit FdLineReader(int fd) : fd_(fd) {}
  qv::Result<std::string, std::string> read_line() override;
  int terminal_fd() const override;

 private:
  int fd_;
  std::string buffer_;
  bool eof_ = false;
};

// `auth login [--base-url URL]`
struct LoginArgs {
  std::optional<std::string> base_url;
};

// `auth configure-api-key [--api-key KEY] [--base-url URL]`
struct ConfigureApiKeyArgs {
  std::optional<std::string> api_key;
  std::optional<std::string> base_url;
};

// The global options that reach the local sign-in commands.
struct GlobalOptions {
  std::optional<std::string> config_path;  // --config
  std::optional<std::string> client_id;    // --client-id
  bool debug = false;                      // --debug
};

// Device-code login. Writes the instructions to `out`; exit code 130 after Ctrl-C.
cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, Writer& out);
// The same over the main task's locked standard output.
cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out);

// Sign-in status of the routed `auth info`.
cli::Outcome info(const runtime::Runtime& runtime);

}  // namespace auth

namespace cli {

// `auth configure-api-key`: stores an API key given on the command line or typed at a prompt (no echo
// on a terminal). Uses only `globals.config_path`.
Outcome configure_api_key(const auth::ConfigureApiKeyArgs& args, const auth::GlobalOptions& globals,
                          auth::LineReader& in, auth::Writer& out);
// The same over the main task's locked standard input (taken to be descriptor 0) and output.
Outcome configure_api_key(const auth::ConfigureApiKeyArgs& args, const auth::GlobalOptions& globals,
                          InputReader& in, OutputWriter& out);

}  // namespace cli
