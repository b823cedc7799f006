// The main task's stream types seen through the seams of the sign-in commands.
#include <unistd.h>

#include <string>
#include <system_error>

#include "auth/auth.h"
#include "base/os_error.h"
#include "cli/io.h"

namespace auth {
namespace {

std::string io_text(const std::error_code& ec) { return qv::os_error_text(ec); }

// Holds a reference, so the adapter must not outlive the reader it wraps; the wrappers below build
// it on the stack for a single call.
class MainTaskReader final : public LineReader {
 public:
  explicit MainTaskReader(cli::InputReader& in) : in_(in) {}
  qv::Result<std::string, std::string> read_line() override {
    auto line = in_.read_line();
    if (!line) return qv::fail(io_text(line.error()));
    // No value means end of input and becomes empty text, while an empty line becomes "\n", so the
    // caller can tell the two apart.
    if (!line->has_value()) return std::string();
    // The reader drops the line end; only the line's words matter to the prompt.
    return **line + "\n";
  }
  // Tests descriptor 0 whatever reader was passed in, so that reader has to be standard input.
  int terminal_fd() const override { return ::isatty(0) == 1 ? 0 : -1; }

 private:
  cli::InputReader& in_;
};

class MainTaskWriter final : public Writer {
 public:
  explicit MainTaskWriter(cli::OutputWriter& out) : out_(out) {}
  qv::Result<void, std::string> write_all(std::string_view bytes) override {
    auto r = out_.write_all(bytes);
    if (!r) return qv::fail(io_text(r.error()));
    return {};
  }
  qv::Result<void, std::string> flush() override {
    auto r = out_.flush();
    if (!r) return qv::fail(io_text(r.error()));
    return {};
  }

 private:
  cli::OutputWriter& out_;
};

}  // namespace

// MainTaskWriter is an auth::Writer, so the inner call picks the other overload instead of
// recursing.
cli::Outcome login(const GlobalOptions& globals, const LoginArgs& args, cli::OutputWriter& out) {
  MainTaskWriter writer(out);
  return login(globals, args, writer);
}

}  // namespace auth

namespace cli {

// Here too the adapters' types select the overload taking LineReader and Writer.
Outcome configure_api_key(const auth::ConfigureApiKeyArgs& args, const auth::GlobalOptions& globals,
                          InputReader& in, OutputWriter& out) {
  auth::MainTaskReader reader(in);
  auth::MainTaskWriter writer(out);
  return configure_api_key(args, globals, reader, writer);
}

}  // namespace cli
