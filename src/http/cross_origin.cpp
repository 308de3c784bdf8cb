/*
 * Erases every header whose name matches a listed cross-origin name ignoring case, then builds a
 * new list with the fixed pairs followed by the remaining headers.
 */
#include "http/cross_origin.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <iterator>

namespace ordalo::http {

void AddCrossOriginHeaders(std::vector<std::pair<std::string, std::string>>& headers) {
  std::erase_if(headers, [](const std::pair<std::string, std::string>& header) {
    return std::any_of(kCrossOriginHeaders.begin(), kCrossOriginHeaders.end(),
                       [&](const auto& listed) { return EqualsIgnoreCase(header.first, listed.first); });
  });
  // Prepending needs a fresh vector; reserving both sizes makes it one allocation.
  std::vector<std::pair<std::string, std::string>> front;
  front.reserve(kCrossOriginHeaders.size() + headers.size());
  for (const auto& [name, value] : kCrossOriginHeaders) front.emplace_back(name, value);
  std::move(headers.begin(), headers.end(), std::back_inserter(front));
  headers = std::move(front);
}

}  // namespace ordalo::http
