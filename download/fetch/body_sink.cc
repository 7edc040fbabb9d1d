#include "download/fetch/body_sink.h"

#include <algorithm>
#include <utility>

#include "download/fetch/download_messages.h"

namespace kalvora {
namespace {

// A chunk at least this large is written as it comes; smaller ones are
// gathered.
constexpr std::size_t gathered_below = 64 * 1024;

// Gathered bytes wait at most this long for their block to fill, so a slow
// link's progress still shows and its bytes still reach the file.
constexpr std::chrono::milliseconds longest_gathering{100};

// The observer hears of each block in pieces no larger than this, so a
// window's progress and its closing still follow the body closely.
constexpr std::size_t largest_observed_piece = 8192;

}  // namespace

body_sink::body_sink(const std::string& url, const std::string& file_path,
                     const progress_observer& observer, std::chrono::milliseconds stall_limit,
                     std::function<std::optional<std::uint64_t>()> announced_length)
    : url_(url),
      file_path_(file_path),
      observer_(observer),
      stall_limit_(stall_limit),
      announced_length_(std::move(announced_length)) {}

void body_sink::take(std::string_view chunk) {
  if (digest_) digest_->add(chunk);
  if (kind_) kind_->take(chunk);
  note_arrival();
  // Gathered bytes go first, so the file keeps the body's order.
  if (chunk.size() >= gathered_below || gathered_.size() + chunk.size() > body_block_size)
    write_gathered();
  if (chunk.size() >= gathered_below) {
    write_block(chunk);
    return;
  }
  if (gathered_.empty()) gathered_since_ = last_arrival_;
  gathered_.append(chunk);
}

void body_sink::wait_tick() {
  const clock::time_point now = clock::now();
  if (!gathered_.empty() && now - gathered_since_ >= longest_gathering) write_gathered();
  if (now - last_arrival_ >= stall_limit_) {
    throw error_downloading_file("no data came from " + shown_link(url_) + " for " +
                                 duration_text(stall_limit_) + ", so it was given up");
  }
  tell_observer();
}

body_sink::clock::time_point body_sink::next_tick() const {
  const clock::time_point stalled = last_arrival_ + stall_limit_;
  if (gathered_.empty()) return stalled;
  return std::min(stalled, gathered_since_ + longest_gathering);
}

void body_sink::write_gathered() {
  if (gathered_.empty()) return;
  write_block(gathered_);
  gathered_.clear();
}

// The observer hears of a block only once it is in the file, so a full disk
// stops the transfer before anything of the failed block is counted.
void body_sink::write_block(std::string_view block) {
  try {
    file_->write(block.data(), block.size());
  } catch (const platform::file_changed_while_compared&) {
    throw changed_while_compared(file_path_, url_);
  } catch (const std::filesystem::filesystem_error& error) {
    throw file_failure("cannot write the file", file_path_, url_, error);
  }
  for (std::size_t told = 0; told < block.size(); told += largest_observed_piece) {
    received_ += std::min(largest_observed_piece, block.size() - told);
    tell_observer();
  }
}

void body_sink::tell_observer() const {
  if (observer_ && !observer_(transfer_progress{received_, announced_length_()})) {
    throw error_downloading_file("the transfer of " + shown_link(url_) +
                                 " was abandoned after " + std::to_string(received_) + " bytes");
  }
}

}  // namespace kalvora
