// placeholder
#include "recio/io.hpp"
#include <cstdlib>
namespace recio {
void list_write_items(int, std::span<const ListItem>) {}
void fmt_write_items(int, const Format&, std::span<const Item>) {}
std::uint64_t list_read(int, std::span<float>) { return 0; }
void stop() noexcept { std::exit(0); }
}  // namespace recio
