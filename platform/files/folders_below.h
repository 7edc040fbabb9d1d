// The folders below one folder that an archive unpacks into, made part by
// part so that none is reached through a symbolic link or a junction: a link
// inside the download folder may lead anywhere on the disk, and a member
// written through it would land there. The folder itself may be a link (the
// user's own choice, to another disk say), and is followed.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "platform/files/what_stands.h"

namespace kalvora::platform {

// What stands where a folder would be on the way.
struct folder_in_the_way {
  // The part that is in the way, relative to the base folder.
  std::filesystem::path part;
  // A link or a file.
  standing_kind kind;
};

class folders_below {
 public:
  explicit folders_below(std::filesystem::path base);

  // Makes the folder `relative` below the base, and each missing folder on
  // its way, asking what stands at each part without following a link.
  // Returns the first part that is a link or a file, with nothing made from
  // there on; nothing once every part is a folder (an empty `relative` is
  // the base). A part found or made a folder is not asked again: nothing
  // that unpacking does turns a folder into anything else. On a failure of
  // the system sets `error` and returns nothing.
  std::optional<folder_in_the_way> make(const std::filesystem::path& relative,
                                        std::error_code& error);

  // Whether every part of `relative` stands as a folder, asked as make()
  // asks, making nothing.
  bool stands(const std::filesystem::path& relative);

 private:
  std::optional<folder_in_the_way> walk(const std::filesystem::path& relative, bool making,
                                        std::error_code& error);

  std::filesystem::path base_;
  // The parts, relative to the base, that are known to be folders.
  std::unordered_set<std::filesystem::path::string_type> folders_;
};

}  // namespace kalvora::platform
