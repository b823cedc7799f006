// Drives the bag reader and writer from the command line for the interoperability scripts.
//
//   bag-tool write RECORDS.json OUT.bag   writes the records of RECORDS.json in order ({"connection": {...}} or
//                                      {"message": {"conn", "time", "data" (hex)}})
//   bag-tool read BAG [--assume-complete]
//                                      prints one JSON line per delivered connection or message, then
//                                      {"verdict": bool} or {"error": text}
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "format/bag_reader.h"
#include "format/bag_writer.h"

namespace {

using nlohmann::json;

// Writes two lowercase digits per byte, high nibble first, so 0xa5 becomes "a5" and empty input
// gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Takes the digits two at a time, so "0aff" gives the bytes 10 and 255. Testing i + 1 against the
// size, rather than i against size - 1, keeps an empty string from wrapping the unsigned
// arithmetic, and a last digit without a partner is left out.
format::BagBytes unhex(const std::string& s) {
  format::BagBytes out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(std::uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The definition goes out as hex because dump() throws on strings that are not valid UTF-8. The
// optional fields appear only when the connection carries them, so a script can tell an absent
// latching from a false one.
json connection_json(const format::RosbagConnection& c) {
  json j = {{"conn", c.conn},
            {"topic", c.topic},
            {"type", c.type},
            {"md5sum", c.md5sum},
            {"message_definition", hex(format::as_bytes(c.message_definition))}};
  if (c.callerid) j["callerid"] = *c.callerid;
  if (c.latching) j["latching"] = *c.latching;
  return j;
}

// Prints each record as the reader delivers it, so whatever came before a failure still stands in
// the output ahead of the error line. nlohmann's default object sorts its keys, so a message
// prints as conn, data, time whatever the order here.
struct PrintingSink : format::RosbagSink {
  qv::Result<void, format::Error> connection(format::RosbagConnection c) override {
    std::cout << json{{"connection", connection_json(c)}}.dump() << '\n';
    return {};
  }
  qv::Result<void, format::Error> message(format::RosbagMessage m) override {
    std::cout << json{{"message", {{"conn", m.conn}, {"time", m.time}, {"data", hex(m.data)}}}}.dump() << '\n';
    return {};
  }
};

// A failure of the reader is a result to print, not a failure of the tool: the exit code is 0 for
// a verdict and for an error alike, and 2 only when the file cannot be opened.
int read_bag(const char* path, bool assume_complete) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    return 2;
  }
  PrintingSink sink;
  format::PosixFile file(fd);
  auto r = format::read_rosbag_recover(file, sink, assume_complete);
  if (r) {
    std::cout << json{{"verdict", *r}}.dump() << '\n';
  } else {
    std::cout << json{{"error", r.error().text()}}.dump() << '\n';
  }
  return 0;
}

int write_bag(const char* plan_path, const char* out_path) {
  std::ifstream in(plan_path);
  // Parsed before the output is opened, since O_TRUNC empties an existing file and a malformed
  // plan throws here first.
  json plan = json::parse(in);
  int fd = ::open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(out_path);
    return 2;
  }
  auto writer = format::RosbagWriter::create(format::PosixFile(fd));
  if (!writer) {
    std::cerr << writer.error().text() << '\n';
    return 1;
  }
  for (const auto& rec : plan.at("records")) {
    qv::Result<void, format::Error> r;
    // The check has to precede rec["connection"]: rec is const, and operator[] on a const json
    // must not be given a missing key.
    if (rec.contains("connection")) {
      const auto& c = rec["connection"];
      format::RosbagConnection conn;
      conn.conn = c.at("conn").get<std::uint32_t>();
      conn.topic = c.at("topic").get<std::string>();
      conn.type = c.at("type").get<std::string>();
      conn.md5sum = c.at("md5sum").get<std::string>();
      // Taken as plain text, whereas connection_json prints this field as hex.
      conn.message_definition = c.at("message_definition").get<std::string>();
      if (c.contains("callerid")) conn.callerid = c["callerid"].get<std::string>();
      if (c.contains("latching")) conn.latching = c["latching"].get<bool>();
      r = writer->connection(std::move(conn));
    } else {
      const auto& m = rec.at("message");
      r = writer->message({m.at("conn").get<std::uint32_t>(), m.at("time").get<std::uint64_t>(),
                           unhex(m.at("data").get<std::string>())});
    }
    if (!r) {
      std::cerr << r.error().text() << '\n';
      return 1;
    }
  }
  // Runs only after every record was accepted; a failure here also makes the exit code 1.
  if (auto r = writer->finish(); !r) {
    std::cerr << r.error().text() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "read" && (argc == 3 || argc == 4)) {
    return read_bag(argv[2], argc == 4 && std::string(argv[3]) == "--assume-complete");
  }
  if (cmd == "write" && argc == 4) return write_bag(argv[2], argv[3]);
  std::cerr << "usage: bag-tool read BAG [--assume-complete] | bag-tool write RECORDS.json OUT.bag\n";
  return 2;
}
