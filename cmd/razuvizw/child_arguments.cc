#include "child_arguments.h"

#include <utility>

#include "endpoint_argument.h"
#include "handoff.h"

namespace {

// The URL inside the argument that holds it: all of it, or what follows "=".
size_t urlStart(const std::string& arg, bool namedWithValue) {
  return namedWithValue ? arg.find('=') + 1 : 0;
}

}  // namespace

ChildArguments withoutEndpointPassword(std::vector<std::string> args) {
  ChildArguments child;
  for (size_t at = 1; at < args.size(); ++at) {
    size_t value = endpointValueAt(args, at);
    if (value == 0) continue;
    std::string& arg = args[value];
    size_t start = urlStart(arg, value == at);
    EndpointHandoff split = splitEndpointPassword(std::string_view(arg).substr(start));
    arg = arg.substr(0, start) + split.endpoint;
    child.password = std::move(split.password);
    at = value;
  }
  child.args = std::move(args);
  return child;
}
