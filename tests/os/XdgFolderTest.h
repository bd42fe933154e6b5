// A scratch base folder for the freedesktop folders' tests: a fresh temporary
// root, and the base directory variable pointing below it at folders not made yet.
// Each test runs in a process of its own, so the environment is ours to change.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class XdgFolderTest : public ::testing::Test {
 protected:
  // Sets `variable` to <root>/no/such/<leaf> and returns that path.
  std::filesystem::path MakeBase(const char* variable, const char* leaf) {
    std::string templ = (std::filesystem::temp_directory_path() / "p1-xdg.XXXXXX").string();
    if (!mkdtemp(templ.data())) ADD_FAILURE() << "no temporary folder";
    root_ = templ;
    const std::filesystem::path base = root_ / "no" / "such" / leaf;
    setenv(variable, base.c_str(), 1);
    return base;
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in `folder` but `except`: temporary files left behind show here.
  static std::vector<std::string> NamesIn(const std::filesystem::path& folder,
                                          const std::string& except = {}) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename() != except) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::filesystem::path root_;
};
