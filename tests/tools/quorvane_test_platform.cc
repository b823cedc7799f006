// A stand-alone fake platform with a few canned records, for trying the program by hand:
//   quorvane-test-platform [--port N]
// prints its base URL, then serves until interrupted. Sign in with
//   quorvane auth configure-api-key --api-key demo --base-url URL
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fake_platform.h"

namespace {

void install(qvtest::FakePlatform& p) {
  using qvtest::Reply;
  p.on("GET", "/v1/me",
       Reply::json(200, R"({"email":"demo@example.com","emailVerified":true,"orgId":"org-1",)"
                        R"("orgSlug":"demo","admin":false})"));
  // The device code is authorized at once.
  p.on("POST", "/v1/auth/device-code",
       Reply::json(200, R"({"deviceCode":"dev-1","userCode":"ABCD-EFGH",)"
                        R"("verificationUri":"https://example.com/activate",)"
                        R"("verificationUriComplete":"https://example.com/activate?code=ABCD-EFGH",)"
                        R"("expiresIn":600,"interval":1})"));
  p.on("POST", "/v1/auth/token", Reply::json(200, R"({"idToken":"id-token-1"})"));
  p.on("POST", "/v1/signin", Reply::json(200, R"({"bearerToken":"demo-session-token"})"));
  p.on("GET", "/v1/projects",
       Reply::json(200, R"([{"id":"prj-1","name":"Demo project","orgMemberCount":1}])"));
  p.on("GET", "/v1/devices",
       Reply::json(200, R"([{"id":"dev-1","name":"robot-1","projectId":"prj-1",)"
                        R"("createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:00Z",)"
                        R"("properties":{}}])"));
  const std::string base = p.base_url();
  p.on("POST", "/v1/data/upload",
       Reply::json(200, R"({"link":")" + base + R"(/storage/upload?sig=demo","requestId":"req-1"})"));
  p.on("PUT", "/storage/upload", Reply::empty(200));
  p.on("POST", "/v1/data/stream", Reply::json(200, R"({"link":")" + base + R"(/storage/stream?sig=demo"})"));
  Reply stream;
  stream.content_type = "application/octet-stream";
  stream.chunks = {"demo stream bytes\n"};
  p.on("GET", "/storage/stream", stream);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before the server's threads start

  qvtest::FakePlatform platform(port);
  install(platform);
  std::printf("%s\n", platform.base_url().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
