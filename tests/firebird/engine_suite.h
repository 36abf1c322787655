// What every suite of tests on real databases does alike: finds Firebird's tools once, gives the
// suite one private working directory with an engine on it, makes its databases up front or on
// first use, and skips each test cleanly on a machine without the tools.
#ifndef PAGELORE_TESTS_FIREBIRD_ENGINE_SUITE_H_
#define PAGELORE_TESTS_FIREBIRD_ENGINE_SUITE_H_

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/firebird/firebird_engine.h"
#include "tests/fixtures/database_builder.h"

namespace pagelore::testing {

// The base of a suite's fixture; `Suite` is that fixture, so each suite has its own engine and
// directory. Suites that make their databases up front define, public,
//   static void Make();     // what it throws fails every test of the suite
//   static void Release();  // drops what Make kept, before the directory goes
// A fixture that overrides SetUp calls EngineSuite::SetUp first and returns when the test is
// skipped or failed by it.
template <typename Suite, typename Base = ::testing::Test>
class EngineSuite : public Base {
 public:
  static void SetUpTestSuite() {
    tools_ = FirebirdTools::Find();
    if (!tools_.Missing().empty()) return;
    dir_ = std::make_unique<TempDir>();
    engine_ = std::make_unique<FirebirdEngine>(tools_, dir_->path());
    try {
      Suite::Make();
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  }
  static void TearDownTestSuite() {
    Suite::Release();
    engine_.reset();
    dir_.reset();
    failure_.clear();
  }
  static void Make() {}
  static void Release() {}

 protected:
  void SetUp() override {
    if (!tools_.Missing().empty()) {
      GTEST_SKIP() << "Firebird tools not found: " << tools_.Missing()
                   << " (Debian packages firebird3.0-utils and firebird3.0-server-core, which "
                      "scripts/deps installs); tests on real databases skipped";
    }
    ASSERT_EQ(failure_, "");
  }
  // Whether a SetUp that ran before the caller's has skipped or failed the test.
  bool Stopped() { return this->IsSkipped() || this->HasFatalFailure(); }

  static const FirebirdTools& tools() { return tools_; }
  static const FirebirdEngine& engine() { return *engine_; }
  // A path in the suite's working directory.
  static std::string File(const std::string& name) { return dir_->File(name); }
  // A file of this folder: an SQL script, by its name.
  static std::string Script(const std::string& name) {
    return PAGELORE_FIREBIRD_SCRIPTS_DIR "/" + name;
  }
  // Makes the database `name` in the working directory with `page_size` bytes per page from the
  // scripts of this folder, as FirebirdEngine::CreateDatabase does; returns its path.
  static std::string CreateDatabase(
      const std::string& name, int page_size, const std::vector<std::string>& scripts,
      const std::vector<std::pair<std::string, int>>& continuation_files = {}) {
    std::vector<std::string> paths;
    for (const std::string& script : scripts) paths.push_back(Script(script));
    const std::string path = File(name);
    engine_->CreateDatabase(path, page_size, paths, continuation_files);
    return path;
  }

 private:
  static inline FirebirdTools tools_;
  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<FirebirdEngine> engine_;
  static inline std::string failure_;
};

// What a suite makes on first use and keeps for its later tests, by key. Making one may throw:
// the failure is kept too, and fails each test that asks for it.
template <typename Key, typename T>
class MadeOnce {
 public:
  // The one of `key`, made by `make(T&)` on first use; nullptr, with the test failed, when it
  // could not be made.
  template <typename Make>
  T* Get(const Key& key, Make make) {
    std::unique_ptr<Entry>& slot = made_[key];
    if (!slot) {
      slot = std::make_unique<Entry>();
      try {
        make(slot->value);
      } catch (const std::exception& error) {
        slot->failure = error.what();
      }
    }
    if (!slot->failure.empty()) {
      ADD_FAILURE() << slot->failure;
      return nullptr;
    }
    return &slot->value;
  }
  void Clear() { made_.clear(); }

 private:
  struct Entry {
    T value;
    std::string failure;
  };
  std::map<Key, std::unique_ptr<Entry>> made_;
};

}  // namespace pagelore::testing

#endif  // PAGELORE_TESTS_FIREBIRD_ENGINE_SUITE_H_
