#pragma once

#include "web/JsonValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace web {

// What a Twitter reply parser tells its owner, the client engine.
class RLTwitterParserDelegate {
public:
  virtual ~RLTwitterParserDelegate() = default;
  // The results of one reply, in order; also sent when there are none.
  virtual void parsingSucceededForRequest(const std::string& identifier, int32_t responseType,
                                          const std::vector<JsonValue>& parsedObjects) {}
};

} // namespace web
