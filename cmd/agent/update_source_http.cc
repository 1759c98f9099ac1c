#include "update_source_http.h"

Status HTTPUpdateSource::get(const ParsedURL& url, int64_t maxBytes,
                             const std::function<Status(std::string_view)>& sink) {
  return client_.get(url, maxBytes, sink);
}
