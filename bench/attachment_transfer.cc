// Attachment download and extension publish as fresh processes over loopback:
//   - `attachments download ID > file` of a 1 GiB attachment against curl fetching the same body
//     to a file, interleaved, the same number of runs: times, the speed ratio of each pair of runs
//     and the minor page faults of both, each as min / median / max, and the peak resident memory
//     of a 100 MiB and a 1 GiB download;
//   - `extensions publish` of a 1 MiB and a 30 MiB package to a server that discards the body:
//     the peak resident memory of both (flat: the package is streamed, never held).
// `--mib` sets the size of the large attachment (1024 by default; 128 runs quickly).
//
//   bench_attachment_transfer [--runs N] [--mib N] [--work DIR]
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;
using bench::Run;
using bench::spawn;

// `bytes` of pseudo-random data (a whole number of 8-byte words).
void generate(const fs::path& path, std::uint64_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> block(1 << 20);
  std::uint64_t x = 88172645463325252ull;
  for (std::uint64_t done = 0; done < bytes; done += block.size()) {
    for (std::size_t j = 0; j < block.size(); j += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(block.data() + j, &x, 8);
    }
    std::fwrite(block.data(), 1, std::min<std::uint64_t>(block.size(), bytes - done), f);
  }
  std::fclose(f);
}

class Server {
 public:
  Server() {
    // /v1/recording-attachments/{name}/download and /raw/{name}: the file `name` in the work dir.
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      auto file = std::make_shared<std::FILE*>(std::fopen((dir_ / req.matches[1].str()).c_str(), "rb"));
      if (*file == nullptr) {
        res.status = 404;
        return;
      }
      const auto size = fs::file_size(dir_ / req.matches[1].str());
      res.set_content_provider(
          size, "application/octet-stream",
          [file](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            std::vector<char> buf(262144);
            std::fseek(*file, static_cast<long>(offset), SEEK_SET);
            std::size_t n = std::fread(buf.data(), 1, buf.size(), *file);
            return n > 0 && sink.write(buf.data(), n);
          },
          [file](bool) { std::fclose(*file); });
    };
    http_.routes().Get(R"(/v1/recording-attachments/([^/]+)/download)", serve);
    http_.routes().Get(R"(/raw/([^/]+))", serve);
    http_.routes().Post("/v1/extension-upload",
                        [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
                          std::uint64_t got = 0;
                          reader([&got](const char*, std::size_t n) {
                            got += n;
                            return true;
                          });
                          res.set_content(fmt::format(R"({{"id":"ext-{}"}})", got), "application/json");
                        });
    http_.start();
  }
  void serve_from(fs::path dir) { dir_ = std::move(dir); }
  std::string base() const { return http_.base(); }

 private:
  fs::path dir_;
  bench::LoopbackServer http_;  // last, so it stops before the state its handlers use
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::uint64_t big_mib = 1024;
  fs::path work = fs::temp_directory_path() / fmt::format("qv-attachment-bench-{}", ::getpid());
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--mib") == 0) big_mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--work") == 0) work = argv[i + 1];
  }
  fs::create_directories(work);
  const std::uint64_t small_mib = std::min<std::uint64_t>(100, big_mib);
  std::fprintf(stderr, "writing the bodies under %s\n", work.c_str());
  generate(work / "big", big_mib << 20);
  generate(work / "small", small_mib << 20);
  generate(work / "pkg1.zelk", std::uint64_t{1} << 20);
  generate(work / "pkg30.zelk", std::uint64_t{30} << 20);

  Server server;
  server.serve_from(work);
  const std::map<std::string, std::string> env = {{"QUORVANE_BASE_URL", server.base()},
                                                  {"QUORVANE_BEARER_TOKEN", "tok"},
                                                  {"HOME", work.string()},
                                                  {"no_proxy", "*"},
                                                  {"NO_PROXY", "*"}};
  const fs::path out = work / "out";
  // The shell execs the program, so the measured process is the program itself.
  auto download = [&](const std::string& id) {
    fs::remove(out);
    bench::settle_disk();
    return spawn({"/bin/sh", "-c", "exec \"$0\" attachments download \"$1\" >\"$2\"", QV_BINARY, id, out.string()},
                 env);
  };
  auto same = [&](const fs::path& a) { return fs::file_size(a) == fs::file_size(work / "big"); };

  bench::VersusCurl big;
  long peak_big = 0, peak_small = 0, peak_pkg1 = 0, peak_pkg30 = 0;
  for (int i = 0; i < runs; ++i) {
    fs::remove(work / "curl.out");
    bench::settle_disk();
    Run c = spawn({"curl", "-s", "-o", (work / "curl.out").string(), server.base() + "/raw/big"}, env);
    if (c.status != 0 || !same(work / "curl.out")) std::fprintf(stderr, "curl failed\n");

    Run d = download("big");
    big.add(c, d);
    peak_big = std::max(peak_big, d.peak_kib);
    if (d.status != 0 || !same(out)) std::fprintf(stderr, "download failed\n");

    peak_small = std::max(peak_small, download("small").peak_kib);

    Run p1 = spawn({QV_BINARY, "extensions", "publish", (work / "pkg1.zelk").string()}, env, true);
    Run p30 = spawn({QV_BINARY, "extensions", "publish", (work / "pkg30.zelk").string()}, env, true);
    if (p1.status != 0 || p30.status != 0) std::fprintf(stderr, "publish failed\n");
    peak_pkg1 = std::max(peak_pkg1, p1.peak_kib);
    peak_pkg30 = std::max(peak_pkg30, p30.peak_kib);
  }
  std::printf("%s attachment over loopback, %d interleaved runs each, min / median / max:\n",
              bench::size_label(big_mib).c_str(), runs);
  big.print("curl to a file:", "download to a file:", static_cast<double>(big_mib));
  std::printf("  %-26s %s download %ld KiB, %s download %ld KiB\n",
              "peak resident memory:", bench::size_label(small_mib).c_str(), peak_small,
              bench::size_label(big_mib).c_str(), peak_big);
  std::printf("  %-26s 1 MiB package %ld KiB, 30 MiB package %ld KiB\n", "publish peak memory:", peak_pkg1, peak_pkg30);
  fs::remove_all(work);
  return 0;
}
