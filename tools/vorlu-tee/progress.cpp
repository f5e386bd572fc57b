#include "progress.h"

#include <cstdio>

#include "io.h"

Progress::Progress(const std::string &label, std::optional<uint64_t> total)
    : label_(label), total_(total), enabled_(stderr_is_terminal() && (!total || *total > progress_threshold)) {}

Progress::~Progress() {
  if (shown_) std::fputs("\r\033[K", tool_stderr());  // leave the terminal line clean
}

void Progress::advance(uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  if (!total_ && done_ <= progress_threshold) return;
  draw();
}

void Progress::draw() {
  constexpr int width = 40;
  int mark;
  if (total_) {
    mark = static_cast<int>(done_ * 100 / (*total_ ? *total_ : 1));
  } else {
    mark = static_cast<int>(done_ >> 20);
  }
  if (mark == last_drawn_) return;  // redraw only when the figure changes
  last_drawn_ = mark;
  shown_ = true;
  if (total_) {
    int filled = mark * width / 100;
    std::fprintf(tool_stderr(), "\r%s [%-*.*s] %3d%% %llu/%llu MiB", label_.c_str(), width, filled,
                 "########################################", mark, static_cast<unsigned long long>(done_ >> 20),
                 static_cast<unsigned long long>(*total_ >> 20));
  } else {
    std::fprintf(tool_stderr(), "\r%s %llu MiB", label_.c_str(), static_cast<unsigned long long>(done_ >> 20));
  }
  std::fflush(tool_stderr());
}
