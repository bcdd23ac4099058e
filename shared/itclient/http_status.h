// The status text of an HTTP response as it appears in errors: the code and its reason phrase,
// such as "503 Service Unavailable".
#pragma once

#include <string>
#include <string_view>

namespace position::itclient {

// `reason` is the phrase the server sent (surrounding blanks dropped); when it sent none, the usual
// phrase for the code is used.
std::string StatusText(long code, std::string_view reason);

}  // namespace position::itclient
