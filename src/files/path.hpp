#pragma once

#include <optional>
#include <string_view>

namespace ondrel {

// The path without its last component. Trailing and repeated "/" do not
// count; "/" and "" have no parent, and a bare relative name has the empty
// parent.
[[nodiscard]] std::optional<std::string_view> parent_path(std::string_view path);

// The last component; none for "/", "" and a path that ends in "..".
[[nodiscard]] std::optional<std::string_view> file_name(std::string_view path);

}  // namespace ondrel
