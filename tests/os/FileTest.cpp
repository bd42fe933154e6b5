// Reading a file the user names: to its end and never past the limit, whatever
// size the file claims.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/File.h"

namespace {

std::string Fault(const std::string& path, uint64_t limit) {
  try {
    os::ReadRegularFile(path, limit);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "read";
}

TEST(ReadRegularFile, ReadsToTheEndAndNoFurtherThanTheLimit) {
  const std::string path = testing::TempDir() + "p1-file-" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << "0123456789";
  EXPECT_EQ(os::ReadRegularFile(path, 10),
            (std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(Fault(path, 9), "larger than 9 bytes");
  std::remove(path.c_str());
  // /proc's files say they hold nothing.
  EXPECT_GT(os::ReadRegularFile("/proc/self/status", 1 << 20).size(), 100u);
  EXPECT_EQ(Fault("/proc/self/status", 64), "larger than 64 bytes");
}

}  // namespace
