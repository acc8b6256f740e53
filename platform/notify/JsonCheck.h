// Whether a text is one JSON object, for readers of records that another program could have
// written into the database file.
#pragma once
#include <string_view>

namespace platform::notify {

// True when `text` is exactly one JSON object (RFC 8259, whitespace around it allowed), its
// strings valid UTF-8 and nested at most 64 deep. Anything else, including a deeper nesting
// that is valid JSON, gives false.
bool is_json_object(std::string_view text);

}  // namespace platform::notify
