#include "endpoint_argument.h"

#include <string_view>

size_t endpointValueAt(const std::vector<std::string>& args, size_t at) {
  std::string_view arg = args[at];
  if (arg.starts_with("--")) arg.remove_prefix(1);
  if (arg == "-endpoint") return at + 1 < args.size() ? at + 1 : 0;
  return arg.starts_with("-endpoint=") ? at : 0;
}
