// A fake platform that keeps what is uploaded to it, in memory, and serves it back: sign-in, the
// catalogue (recordings and their topics), export streams of the uploaded recording, one episode
// per recording and a dataset holding those episodes. The stand-alone `quorvane-test-platform`
// runs it for the demo; tests may use it for a whole round trip.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/export_server.h"
#include "support/fake_platform.h"

namespace qvtest {

class DemoPlatform {
 public:
  explicit DemoPlatform(FakePlatform& platform);

  // A small MCAP recording of ROS 1 messages (/chatter strings and /pairs counters), one second
  // apart, that every export format can render.
  static std::string sample_mcap(std::size_t steps = 20);

  // The recordings uploaded so far, oldest first.
  std::size_t recording_count() const;

 private:
  struct Stored {
    std::string id;
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t start = 0;  // nanoseconds since the epoch
    std::uint64_t end = 0;
    Recording recording;
  };

  Reply upload_link(const RecordedRequest& req);
  Reply receive(std::size_t n, const RecordedRequest& req);
  std::string recording_json(const Stored& s) const;
  std::string episode_json(const Stored& s) const;
  std::string episodes_json() const;

  FakePlatform& platform_;
  ExportServer exports_;
  mutable std::mutex mutex_;
  std::vector<std::string> pending_names_;  // file names announced, by upload number
  std::vector<Stored> stored_;
};

}  // namespace qvtest
