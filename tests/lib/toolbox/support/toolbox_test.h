#pragma once
// Test bodies of the toolbox on a kernel task of a fresh board, with the fake card, the record "storage" and
// the log captured.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/lib/toolbox/support/fake_storage.h"
#include "tests/support/virtual_board.h"

namespace toolbox_test {

class ToolboxTest : public ::testing::Test {
  protected:
    void SetUp() override { fake_storage::reset(); }
    // Runs body on a kernel task of a fresh board; fails the test unless body returns.
    void run(const std::function<void()>& body);
    // Runs body and expects it to stop the system with a fatal check.
    void expect_fatal(const std::function<void()>& body);
    Storage* storage() { return fake_storage::storage(); }
    // The log lines without their tick and colour decoration: "[E][Tag] message".
    std::string log() const;
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }

  private:
    void prepare();
    std::string raw_log_;
};

} // namespace toolbox_test
