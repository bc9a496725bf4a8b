#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.hpp"
#include "support/log_record.hpp"
#include "support/temp_dir.hpp"

namespace ondrel::test {

// Puts the recording `logger` (and any other scripted command) first on
// PATH for the lifetime of the object, so that in-process tests see every
// log line that the code under test writes, and nothing reaches the real
// log. The record file is also named by ONDREL_UNIT_LOG, beside which
// scripted commands may keep records of their own.
class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  // Every line logged so far, in order; the record is emptied.
  LogRecords take();
  // The messages only, at every priority.
  std::vector<std::string> take_messages();

  // Puts an executable script named name on PATH before the real commands.
  void add_command(const std::string& name, std::string_view script);

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path record_;
  std::string saved_path_;
};

}  // namespace ondrel::test
